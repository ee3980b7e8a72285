#include "pictoview.h"

#include <QBoxLayout>

Pictoview::Pictoview(QWidget *parent, Qt::WindowFlags flags)
    : QMainWindow(parent, flags)
{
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

    auto *fields = new QHBoxLayout;
    fields->addWidget(addressEdit, 0, Qt::AlignRight);
    fields->addWidget(portEdit, 0, Qt::AlignLeft);
    auto *box = new QVBoxLayout(ui.centralWidget);
    box->addLayout(fields, 0);
    box->addWidget(pixmapLabel, 0);

    // Every complete image received is shown, in order, each replacing the
    // last; a partly received image is never shown. The label is painted at
    // once, so that an image replaced within the same turn of the event loop
    // still reaches the screen.
    incoming.setImageHandler([this](const QPixmap &image) {
        pixmap = image;
        pixmapLabel->setPixmap(pixmap);
        pixmapLabel->repaint();
        update();
    });
    incoming.setRoomHandler([this] { readyRead(); });

    tcpSocket = new QTcpSocket(this);
    tcpSocket->setReadBufferSize(socketBufferBytes);
    connect(tcpSocket, &QTcpSocket::readyRead, this, &Pictoview::readyRead);
    serverAddress = addressEdit->text();
    // A port that is not a number is 0; the port is the number's low 16 bits.
    connectToServer(static_cast<quint16>(portEdit->text().toUInt(nullptr, 10)));
}

Pictoview::~Pictoview() = default;

void Pictoview::connectToServer(quint16 port)
{
    tcpSocket->abort();
    incoming.reset();
    tcpSocket->connectToHost(serverAddress, port, QIODevice::ReadWrite);
}

void Pictoview::serveraddressChanged(QString)
{
    serverAddress = addressEdit->text();
}

void Pictoview::serverportChanged(QString)
{
    connectToServer(static_cast<quint16>(portEdit->text().toInt(nullptr, 10)));
}

void Pictoview::readyRead()
{
    // While decoding is behind, the data stays in the socket (whose buffer is
    // bounded), so that TCP slows the server down; the stream calls back
    // here once it has room.
    if (!incoming.hasRoom())
        return;
    incoming.append(tcpSocket->readAll());
    if (incoming.broken()) {
        // The stream cannot be resynchronised: there is no framing to find
        // the next image by. Drop the connection like any lost connection;
        // the last good image stays on show until the port field changes.
        tcpSocket->abort();
    }
}
