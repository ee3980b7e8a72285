// SPDX-License-Identifier: BSD-3-Clause
#include "pictoview.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QEvent>
#include <QHostAddress>
#include <QScreen>

Pictoview::Pictoview(QWidget* parent, Qt::WindowFlags flags) : QMainWindow(parent, flags) {
  ui.setupUi(this);

  pixmap = QPixmap();
  pixmapLabel = new QLabel(this);
  pixmapLabel->setPixmap(pixmap);

  // The default texts go in before the signals are connected, so they do
  // not run the slots.
  addressEdit = new QLineEdit(this);
  addressEdit->insert(QStringLiteral("Localhost"));
  connect(addressEdit, &QLineEdit::textChanged, this, &Pictoview::serveraddressChanged);

  portEdit = new QLineEdit(this);
  portEdit->insert(QStringLiteral("54623"));
  connect(portEdit, &QLineEdit::textChanged, this, &Pictoview::serverportChanged);

  // The fields carry no labels: a tooltip (and the name a screen reader
  // gives) says what each one is and when it takes effect.
  addressEdit->setToolTip(
      tr("Image server: host name or IP address\n"
         "(takes effect when the port is next edited)"));
  addressEdit->setAccessibleName(tr("Image server address"));
  portEdit->setToolTip(
      tr("Image server: TCP port\n"
         "(every edit connects again, to the address on the left)"));
  portEdit->setAccessibleName(tr("Image server port"));

  auto* fields = new QHBoxLayout;
  fields->addWidget(addressEdit, 0, Qt::AlignRight);
  fields->addWidget(portEdit, 0, Qt::AlignLeft);
  auto* box = new QVBoxLayout(ui.centralWidget);
  box->addLayout(fields, 0);
  box->addWidget(pixmapLabel, 0);

  // The label never makes the window grow by itself: fitToImage sizes the
  // window to each image, as far as the screen allows, and a larger image
  // is clipped at the window's edge.
  pixmapLabel->setMinimumSize(1, 1);
  startSize = size();

  // The newest complete image received is shown, replacing the last; a
  // partly received image is never shown, nor an older one after a newer.
  incoming.setImageHandler([this](const QPixmap& image) { showImage(image); });
  incoming.setRoomHandler([this] { readyRead(); });

  countsLabel = new QLabel(this);
  ui.statusBar->addPermanentWidget(countsLabel);

  tcpSocket = new QTcpSocket(this);
  tcpSocket->setReadBufferSize(socketBufferBytes);
  connect(tcpSocket, &QTcpSocket::readyRead, this, &Pictoview::readyRead);
  // The status bar follows the socket; what connects and when stays with
  // the port field alone.
  connect(tcpSocket, &QTcpSocket::stateChanged, this, [this] { showConnectionState(); });
  connect(tcpSocket, &QTcpSocket::errorOccurred, this, [this] { showConnectionState(); });
  serverAddress = addressEdit->text();
  // A port that is not a number is 0; the port is the number's low 16 bits.
  connectToServer(static_cast<quint16>(portEdit->text().toUInt(nullptr, 10)));
}

Pictoview::~Pictoview() {
  // The socket, going with the window's children, still reports its last
  // change of state, when the status bar may be gone already.
  tcpSocket->disconnect(this);
}

void Pictoview::showImage(const QPixmap& image) {
  const QSize before = pixmap.size();
  pixmap = image;
  pixmapLabel->setPixmap(pixmap);
  if (pixmap.size() != before) fitToImage();
  // Painted at once: every image shown reaches the screen, also when the
  // next one follows within the same turn of the event loop.
  pixmapLabel->repaint();
  update();
  showImageCounts();
}

void Pictoview::showImageCounts() {
  const quint64 superseded = incoming.imagesSuperseded();
  const quint64 shown = incoming.imagesShown();
  QString text = (shown == 1 ? tr("%1 image shown") : tr("%1 images shown")).arg(shown);
  if (superseded > 0) text += tr(", %1 superseded by newer ones").arg(superseded);
  countsLabel->setText(text);
}

void Pictoview::showConnectionState() {
  QString text;
  switch (tcpSocket->state()) {
    case QAbstractSocket::HostLookupState:
    case QAbstractSocket::ConnectingState: text = tr("Connecting to %1 …").arg(target); break;
    case QAbstractSocket::ConnectedState:
      wasConnected = true;
      text = tr("Connected to %1").arg(target);
      break;
    case QAbstractSocket::ClosingState:
    case QAbstractSocket::UnconnectedState:
      if (!dropReason.isEmpty())
        text = tr("Disconnected from %1: %2 — edit the port to reconnect").arg(target, dropReason);
      else if (wasConnected)
        text = tr("Disconnected from %1 — edit the port to reconnect").arg(target);
      else if (tcpSocket->error() == QAbstractSocket::ConnectionRefusedError)
        text = tr("Connection to %1 refused — edit the port to try again").arg(target);
      else if (tcpSocket->error() == QAbstractSocket::HostNotFoundError)
        text = tr("Host %1 not found — edit the address, then the port, to try again").arg(serverAddress);
      else if (tcpSocket->error() != QAbstractSocket::UnknownSocketError)
        text = tr("Cannot connect to %1: %2 — edit the port to try again").arg(target, tcpSocket->errorString());
      else
        text = tr("Not connected to %1 — edit the port to try again").arg(target);
      break;
    default: return;
  }
  ui.statusBar->showMessage(text);
}

void Pictoview::fitToImage() {
  // What the window would need to show the image whole, never less than
  // the form's size, never more than the screen's available area (less the
  // window frame), so that the fields always stay on the screen.
  // (The layouts learn of the label's new size through a posted request:
  // carry it out first, so that the size hint counts the new image.)
  // A window the user maximised or made full-screen keeps its size.
  if (isMaximized() || isFullScreen()) return;
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  QSize wanted = sizeHint().expandedTo(startSize);
  const QScreen* where = screen();
  if (!where) return;
  const QRect available = where->availableGeometry();
  const QSize frame = isVisible() ? frameGeometry().size() - geometry().size() : QSize(0, 0);
  wanted = wanted.boundedTo(available.size() - frame).expandedTo(minimumSizeHint());
  resize(wanted);
  // Keep the whole frame on the screen: a window that grew past the
  // screen's edge moves back inside it. (Counted from the size asked for:
  // the window system may report the new size only later.)
  if (isVisible()) {
    QRect placed(frameGeometry().topLeft(), wanted + frame);
    placed.moveRight(qMin(placed.right(), available.right()));
    placed.moveBottom(qMin(placed.bottom(), available.bottom()));
    placed.moveLeft(qMax(placed.left(), available.left()));
    placed.moveTop(qMax(placed.top(), available.top()));
    if (placed.topLeft() != frameGeometry().topLeft()) move(placed.topLeft());
  }
}

void Pictoview::connectToServer(quint16 port) {
  tcpSocket->abort();
  incoming.reset();
  // A numeric IPv6 address is bracketed, so that the port stands apart.
  const bool ipv6 = QHostAddress(serverAddress).protocol() == QAbstractSocket::IPv6Protocol;
  target = (ipv6 ? QStringLiteral("[%1]:%2") : QStringLiteral("%1:%2")).arg(serverAddress).arg(port);
  wasConnected = false;
  dropReason.clear();
  tcpSocket->connectToHost(serverAddress, port, QIODevice::ReadWrite);
  showConnectionState();
}

void Pictoview::serveraddressChanged(QString) { serverAddress = addressEdit->text(); }

void Pictoview::serverportChanged(QString) {
  connectToServer(static_cast<quint16>(portEdit->text().toInt(nullptr, 10)));
}

void Pictoview::readyRead() {
  // While decoding is behind, the data stays in the socket (whose buffer is
  // bounded), so that TCP slows the server down; the stream calls back
  // here once it has room.
  if (!incoming.hasRoom()) return;
  incoming.append(tcpSocket->readAll());
  showImageCounts();
  if (incoming.broken()) {
    // The stream cannot be resynchronised: there is no framing to find
    // the next image by. Drop the connection like any lost connection;
    // the last good image stays on show until the port field changes.
    dropReason = incoming.error();
    tcpSocket->abort();
    showConnectionState();
  }
}
