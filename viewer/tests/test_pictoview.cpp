// SPDX-License-Identifier: BSD-3-Clause
// The viewer window: its start-up state, its connection settings, and what
// it shows of the images a server on 127.0.0.1 writes.
#include <QBoxLayout>
#include <QMetaMethod>
#include <QSignalSpy>
#include <QTest>

#include "testsupport.h"

using namespace testsupport;
using A = PictoviewTestAccess;

namespace {

// Points the window at `server` the way a user would: address, then port.
QTcpSocket* connectTo(Pictoview& w, TestServer& server, const QString& port = {}) {
  A::addressEdit(w)->setText(QStringLiteral("127.0.0.1"));
  const QString text = port.isEmpty() ? QString::number(server.port()) : port;
  if (A::portEdit(w)->text() == text) A::portEdit(w)->clear();  // the same text again would not be an edit
  A::portEdit(w)->setText(text);
  QTcpSocket* client = server.nextClient();
  if (client && !QTest::qWaitFor([&] { return A::socket(w)->state() == QAbstractSocket::ConnectedState; }, 5000))
    return nullptr;
  return client;
}

bool closedByPeer(QTcpSocket* client) {
  return QTest::qWaitFor([client] { return client->state() == QAbstractSocket::UnconnectedState; }, 5000);
}

}  // namespace

class TestPictoview : public QObject {
  Q_OBJECT

 public:
  static void initMain() { testsupport::quietOffscreenWarnings(); }

 private slots:
  void startUp();
  void portEditsReconnectAddressEditsDoNot();
  void everyKeystrokeReconnects();
  void portText();
  void imageShown();
  void imagesInOrder();
  void imagesBackToBack();
  void imageInSmallWrites();
  void badData_data();
  void badData();
  void floodOfData();
  void statusText_data();
  void statusText();
};

void TestPictoview::startUp() {
  Pictoview w;
  w.show();
  QCOMPARE(w.objectName(), QStringLiteral("PictoviewClass"));
  QCOMPARE(w.windowTitle(), QStringLiteral("Pictoview"));
  QVERIFY(w.width() >= 600 && w.height() >= 400);

  Ui::PictoviewClass& ui = A::ui(w);
  QCOMPARE(ui.menuBar->objectName(), QStringLiteral("menuBar"));
  QCOMPARE(ui.mainToolBar->objectName(), QStringLiteral("mainToolBar"));
  QCOMPARE(ui.centralWidget->objectName(), QStringLiteral("centralWidget"));
  QCOMPARE(ui.statusBar->objectName(), QStringLiteral("statusBar"));
  QCOMPARE(w.menuBar(), ui.menuBar);
  QCOMPARE(w.centralWidget(), ui.centralWidget);
  QCOMPARE(w.statusBar(), ui.statusBar);
  // The first attempt, to the defaults, is under way and says so.
  QCOMPARE(A::status(w), QStringLiteral("Connecting to Localhost:54623 …"));
  QVERIFY(A::counts(w).isEmpty());

  // Defaults in the fields; the slots have not run, so the address was
  // taken by the socket set-up and the only connection is to the defaults.
  QCOMPARE(A::addressEdit(w)->text(), QStringLiteral("Localhost"));
  QCOMPARE(A::portEdit(w)->text(), QStringLiteral("54623"));
  // The fields have no labels; their tooltips say what they are.
  QVERIFY2(A::addressEdit(w)->toolTip().contains(QStringLiteral("host name or IP address")),
           qPrintable(A::addressEdit(w)->toolTip()));
  QVERIFY2(A::portEdit(w)->toolTip().contains(QStringLiteral("TCP port")), qPrintable(A::portEdit(w)->toolTip()));
  QCOMPARE(A::ui(w).centralWidget->findChildren<QLabel*>(), QList<QLabel*>{A::label(w)});
  QCOMPARE(A::serverAddress(w), QStringLiteral("Localhost"));
  QVERIFY(A::pixmap(w).isNull());
  QVERIFY(A::label(w)->pixmap().isNull());
  QCOMPARE(A::socket(w)->parent(), &w);
  QCOMPARE(A::socket(w)->peerName(), QStringLiteral("Localhost"));
  QCOMPARE(A::socket(w)->openMode(), QIODevice::ReadWrite);

  // Layout: the two fields in a row above the label.
  auto* box = qobject_cast<QVBoxLayout*>(ui.centralWidget->layout());
  QVERIFY(box);
  QCOMPARE(box->count(), 2);
  auto* row = qobject_cast<QHBoxLayout*>(box->itemAt(0)->layout());
  QVERIFY(row);
  QCOMPARE(row->count(), 2);
  QCOMPARE(row->itemAt(0)->widget(), A::addressEdit(w));
  QCOMPARE(row->itemAt(0)->alignment(), Qt::AlignRight);
  QCOMPARE(row->itemAt(1)->widget(), A::portEdit(w));
  QCOMPARE(row->itemAt(1)->alignment(), Qt::AlignLeft);
  QCOMPARE(box->itemAt(1)->widget(), A::label(w));
  QCOMPARE(box->itemAt(1)->alignment(), Qt::Alignment());

  // The slot table: three private slots in this order, and no signals.
  const QMetaObject* meta = w.metaObject();
  QCOMPARE(meta->className(), "Pictoview");
  QCOMPARE(meta->methodCount() - meta->methodOffset(), 3);
  const char* expectedSlots[] = {"readyRead()", "serveraddressChanged(QString)", "serverportChanged(QString)"};
  for (int i = 0; i < 3; ++i) {
    const QMetaMethod m = meta->method(meta->methodOffset() + i);
    QCOMPARE(m.methodSignature(), QByteArray(expectedSlots[i]));
    QCOMPARE(m.methodType(), QMetaMethod::Slot);
    QCOMPARE(m.access(), QMetaMethod::Private);
  }
}

void TestPictoview::portEditsReconnectAddressEditsDoNot() {
  TestServer first, second;
  Pictoview w;
  w.show();

  // An address edit only stores the text.
  A::addressEdit(w)->setText(QStringLiteral("127.0.0.1"));
  QCOMPARE(A::serverAddress(w), QStringLiteral("127.0.0.1"));
  QVERIFY(!first.nextClient(300));

  // A port edit connects to the stored address.
  A::portEdit(w)->setText(QString::number(first.port()));
  QTcpSocket* client = first.nextClient();
  QVERIFY(client);
  QTRY_COMPARE(A::socket(w)->state(), QAbstractSocket::ConnectedState);

  // Changing only the address leaves the connection in place...
  A::addressEdit(w)->setText(QStringLiteral("Localhost"));
  QTest::qWait(200);
  QCOMPARE(A::socket(w)->state(), QAbstractSocket::ConnectedState);
  QCOMPARE(client->state(), QAbstractSocket::ConnectedState);
  QCOMPARE(A::socket(w)->peerPort(), first.port());

  // ...and the next port edit connects to the new address, dropping the old.
  A::addressEdit(w)->setText(QStringLiteral("127.0.0.1"));
  A::portEdit(w)->setText(QString::number(second.port()));
  QVERIFY(second.nextClient());
  QVERIFY(closedByPeer(client));
  QTRY_COMPARE(A::socket(w)->state(), QAbstractSocket::ConnectedState);
  QCOMPARE(A::socket(w)->peerPort(), second.port());
}

// Typing a port one character at a time attempts one connection per
// keystroke, each with the partial number; the last reaches the server.
void TestPictoview::everyKeystrokeReconnects() {
  TestServer server;
  Pictoview w;
  w.show();
  A::addressEdit(w)->setText(QStringLiteral("127.0.0.1"));
  A::portEdit(w)->clear();
  QSignalSpy states(A::socket(w), &QAbstractSocket::stateChanged);
  const QString port = QString::number(server.port());
  A::portEdit(w)->setFocus();
  QTest::keyClicks(A::portEdit(w), port);
  QCOMPARE(A::portEdit(w)->text(), port);
  int lookups = 0;
  for (const QList<QVariant>& args : states)
    lookups += args.at(0).value<QAbstractSocket::SocketState>() == QAbstractSocket::HostLookupState;
  QCOMPARE(lookups, port.size());
  QVERIFY(server.nextClient());
  QTRY_COMPARE(A::socket(w)->state(), QAbstractSocket::ConnectedState);
  QVERIFY(!server.nextClient(200));
}

// Text that is not a number gives port 0; the port is the number's low 16 bits.
void TestPictoview::portText() {
  TestServer server;
  Pictoview w;
  w.show();
  A::addressEdit(w)->setText(QStringLiteral("127.0.0.1"));
  A::portEdit(w)->setText(QStringLiteral("not a port"));
  QTRY_COMPARE(A::socket(w)->state(), QAbstractSocket::UnconnectedState);
  QVERIFY(connectTo(w, server, QString::number(server.port() + 65536)));
  QCOMPARE(A::socket(w)->peerPort(), server.port());
}

void TestPictoview::imageShown() {
  TestServer server;
  Pictoview w;
  w.show();
  QTcpSocket* client = connectTo(w, server);
  QVERIFY(client);
  const QImage image = makeImage(120, 80, 1);
  QVERIFY(send(client, wire(image)));
  QTRY_VERIFY(sameImage(A::label(w)->pixmap(), image));
  QVERIFY(sameImage(A::pixmap(w), image));
  // Shown at its own size.
  QCOMPARE(A::label(w)->sizeHint(), image.size());
}

// Each image written replaces the one shown, at its own size.
void TestPictoview::imagesInOrder() {
  TestServer server;
  Pictoview w;
  w.show();
  QTcpSocket* client = connectTo(w, server);
  QVERIFY(client);
  const QSize sizes[] = {{50, 40}, {200, 10}, {3, 150}};
  for (int i = 0; i < 3; ++i) {
    const QImage image = makeImage(sizes[i].width(), sizes[i].height(), i + 2);
    QVERIFY(send(client, wire(image)));
    QTRY_VERIFY(sameImage(A::label(w)->pixmap(), image));
    QCOMPARE(A::incoming(w).imagesShown(), quint64(i + 1));
  }
}

// Images written back to back in one write: the newest is shown; of the
// ones before it, those that arrive more at once than the decoders take are
// superseded, and none is left behind.
void TestPictoview::imagesBackToBack() {
  TestServer server;
  Pictoview w;
  w.show();
  QTcpSocket* client = connectTo(w, server);
  QVERIFY(client);
  QByteArray all;
  QImage last;
  for (int i = 0; i < 200; ++i) {
    last = makeImage(30 + i % 7, 20, i);
    all += wire(last);
  }
  QVERIFY(send(client, all));
  QTRY_VERIFY(sameImage(A::label(w)->pixmap(), last));
  QTRY_COMPARE(A::incoming(w).imagesShown() + A::incoming(w).imagesSuperseded(), quint64(200));
  QCOMPARE(A::incoming(w).buffered(), qsizetype(0));
  // The status bar counts both.
  const quint64 superseded = A::incoming(w).imagesSuperseded();
  QCOMPARE(A::counts(w),
           superseded
               ? QStringLiteral("%1 images shown, %2 superseded by newer ones").arg(200 - superseded).arg(superseded)
               : QStringLiteral("200 images shown"));
}

// An image that arrives in many small writes is shown only once it is whole.
void TestPictoview::imageInSmallWrites() {
  TestServer server;
  Pictoview w;
  w.show();
  QTcpSocket* client = connectTo(w, server);
  QVERIFY(client);
  const QImage first = makeImage(16, 16, 3);
  QVERIFY(send(client, wire(first)));
  QTRY_VERIFY(sameImage(A::label(w)->pixmap(), first));

  const QImage image = makeImage(90, 60, 4);
  const QByteArray bytes = wire(image);
  qsizetype sent = 0;
  int piece = 1;
  while (sent < bytes.size()) {
    const qsizetype n = qMin<qsizetype>(piece, bytes.size() - sent);
    QVERIFY(send(client, bytes.mid(sent, n)));
    sent += n;
    piece = piece % 13 + 1;
    if (sent < bytes.size()) {
      // Once the viewer holds all that was sent, the old image must
      // still be the one shown.
      QTRY_COMPARE(A::incoming(w).buffered(), sent);
      QVERIFY(sameImage(A::label(w)->pixmap(), first));
    }
  }
  QTRY_VERIFY(sameImage(A::label(w)->pixmap(), image));
  QCOMPARE(A::incoming(w).imagesShown(), quint64(2));
}

void TestPictoview::badData_data() {
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<bool>("closeAfter");  // the server closes after writing
  QTest::addColumn<bool>("dropped");     // the viewer drops the connection

  const QByteArray good = wire(makeImage(20, 10, 5));
  QByteArray corrupt = good;
  corrupt[idatData(good) + 3] = char(corrupt[idatData(good) + 3] ^ 0x5a);

  QTest::newRow("not a pixmap") << QByteArray("HELLO, this is not a pixmap stream") << false << true;
  QTest::newRow("too large") << marker(1) + pngSignature() + ihdr(5, 5) + be32(0x7ff00000u) + "IDAT" << false << true;
  QTest::newRow("corrupt image") << corrupt << false << false;
  QTest::newRow("huge dimensions") << marker(1) + pngSignature() + ihdr(100000, 100000) + good.mid(idatData(good) - 8)
                                   << false << false;
  QTest::newRow("stops mid-image") << good.left(good.size() / 2) << true << false;
}

// Bad data never shows a broken image: the last good image stays on show
// and the viewer goes on working.
void TestPictoview::badData() {
  QFETCH(QByteArray, bytes);
  QFETCH(bool, closeAfter);
  QFETCH(bool, dropped);

  TestServer server;
  Pictoview w;
  w.show();
  QTcpSocket* client = connectTo(w, server);
  QVERIFY(client);
  const QImage before = makeImage(40, 30, 8);
  QVERIFY(send(client, wire(before)));
  QTRY_VERIFY(sameImage(A::label(w)->pixmap(), before));

  QVERIFY(send(client, bytes));
  if (closeAfter) client->disconnectFromHost();
  if (dropped) {
    QVERIFY(closedByPeer(client));
    QCOMPARE(A::socket(w)->state(), QAbstractSocket::UnconnectedState);
  } else if (closeAfter) {
    QTRY_COMPARE(A::socket(w)->state(), QAbstractSocket::UnconnectedState);
  } else {
    // Skipped: the connection goes on and the next image is shown.
    QTRY_COMPARE(A::incoming(w).imagesSkipped(), quint64(1));
    const QImage next = makeImage(30, 40, 9);
    QVERIFY(send(client, wire(next)));
    QTRY_VERIFY(sameImage(A::label(w)->pixmap(), next));
    QCOMPARE(A::incoming(w).imagesSkipped(), quint64(1));
  }
  if (dropped || closeAfter) QVERIFY(sameImage(A::label(w)->pixmap(), before));

  // A new connection (a port edit) works as ever.
  QTcpSocket* again = connectTo(w, server);
  QVERIFY(again);
  const QImage after = makeImage(25, 25, 10);
  QVERIFY(send(again, wire(after)));
  QTRY_VERIFY(sameImage(A::label(w)->pixmap(), after));
}

// An image that never ends is cut off at the size limit: the viewer drops
// the connection and its memory stays bounded.
void TestPictoview::floodOfData() {
  TestServer server;
  Pictoview w;
  w.show();
  QTcpSocket* client = connectTo(w, server);
  QVERIFY(client);
  const qsizetype limit = A::incoming(w).maxImageBytes();
  client->write(marker(1) + pngSignature() + ihdr(5, 5));
  const QByteArray filler = chunk("zzZz", QByteArray(1 << 20, 'x'));
  qsizetype written = 0;
  QVERIFY(QTest::qWaitFor(
      [&] {
        if (client->state() != QAbstractSocket::ConnectedState) return true;
        if (client->bytesToWrite() < 2 * filler.size() && written < 2 * limit) {
          client->write(filler);
          written += filler.size();
        }
        return false;
      },
      60000));
  QVERIFY(written >= limit - filler.size());
  QTRY_COMPARE(A::socket(w)->state(), QAbstractSocket::UnconnectedState);
  QVERIFY(A::incoming(w).broken());
  QVERIFY(A::incoming(w).peakBuffered() <= limit + Pictoview::socketBufferBytes);
  QVERIFY(A::label(w)->pixmap().isNull());
}

enum class Ending { Refused, ServerCloses, BadData, ViewerReconnects };
Q_DECLARE_METATYPE(Ending)

void TestPictoview::statusText_data() {
  QTest::addColumn<Ending>("ending");
  QTest::addColumn<QString>("address");
  QTest::addColumn<QString>("finalText");  // %1: the server's "host:port"

  QTest::newRow("refused") << Ending::Refused << QStringLiteral("127.0.0.1")
                           << QStringLiteral("Connection to %1 refused — edit the port to try again");
  QTest::newRow("server closes") << Ending::ServerCloses << QStringLiteral("127.0.0.1")
                                 << QStringLiteral("Disconnected from %1 — edit the port to reconnect");
  QTest::newRow("not an image stream")
      << Ending::BadData << QStringLiteral("127.0.0.1")
      << QStringLiteral("Disconnected from %1: not a pixmap stream (bad image marker) — edit the port to reconnect");
  QTest::newRow("port edit") << Ending::ViewerReconnects << QStringLiteral("127.0.0.1")
                             << QStringLiteral("Connected to %1");
  QTest::newRow("IPv6 refused") << Ending::Refused << QStringLiteral("::1")
                                << QStringLiteral("Connection to %1 refused — edit the port to try again");
}

// The status bar says what the connection is doing: connecting, connected,
// refused or disconnected, naming the server; a refused or lost connection
// stays so until the port field changes.
void TestPictoview::statusText() {
  QFETCH(Ending, ending);
  QFETCH(QString, address);
  QFETCH(QString, finalText);

  const bool ipv6 = address.contains(QLatin1Char(':'));
  QTcpServer listener;
  if (!listener.listen(QHostAddress(address), 0)) QSKIP("cannot listen on that address here");
  const quint16 port = listener.serverPort();
  const QString target = (ipv6 ? QStringLiteral("[%1]:%2") : QStringLiteral("%1:%2")).arg(address).arg(port);
  if (ending == Ending::Refused) listener.close();

  Pictoview w;
  w.show();
  A::addressEdit(w)->setText(address);
  A::portEdit(w)->setText(QString::number(port));
  QCOMPARE(A::status(w), QStringLiteral("Connecting to %1 …").arg(target));

  if (ending == Ending::Refused) {
    QTRY_COMPARE(A::status(w), finalText.arg(target));
    // Nothing retries by itself.
    QTest::qWait(300);
    QCOMPARE(A::socket(w)->state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(A::status(w), finalText.arg(target));
    return;
  }

  QVERIFY(QTest::qWaitFor([&] { return listener.hasPendingConnections(); }, 5000));
  QTcpSocket* client = listener.nextPendingConnection();
  QTRY_COMPARE(A::status(w), QStringLiteral("Connected to %1").arg(target));
  const QImage image = makeImage(20, 20, 11);
  QVERIFY(send(client, wire(image)));
  QTRY_COMPARE(A::counts(w), QStringLiteral("1 image shown"));

  switch (ending) {
    case Ending::ServerCloses: client->disconnectFromHost(); break;
    case Ending::BadData: QVERIFY(send(client, QByteArray("HELLO, this is not a pixmap stream"))); break;
    case Ending::ViewerReconnects:
      // A new attempt names the new server and starts afresh.
      A::portEdit(w)->setText(QString::number(port) + QLatin1Char(' '));
      QVERIFY(QTest::qWaitFor([&] { return listener.hasPendingConnections(); }, 5000));
      break;
    case Ending::Refused: break;
  }
  QTRY_COMPARE(A::status(w), finalText.arg(target));
  QTest::qWait(300);
  QCOMPARE(A::status(w), finalText.arg(target));
  // The image stays on show and keeps its count.
  QVERIFY(sameImage(A::label(w)->pixmap(), image));
  QCOMPARE(A::counts(w), QStringLiteral("1 image shown"));
}

QTEST_MAIN(TestPictoview)
#include "test_pictoview.moc"
