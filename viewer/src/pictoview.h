// SPDX-License-Identifier: BSD-3-Clause
// Pictoview: a window that connects to an image server over TCP and shows
// the latest of the pixmaps the server writes. Its status bar says what the
// connection is doing and counts the images shown.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPixmap>
#include <QString>
#include <QTcpSocket>

#include "pixmapstream.h"
#include "pictoview_ui.h"

class Pictoview : public QMainWindow {
  Q_OBJECT

 public:
  explicit Pictoview(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
  ~Pictoview() override;

  // Bytes the socket may hold unread; past that the kernel's window
  // throttles the server until the window has caught up.
  static constexpr qint64 socketBufferBytes = qint64(4) * 1024 * 1024;

 private slots:
  void readyRead();
  void serveraddressChanged(QString text);
  void serverportChanged(QString text);

 private:
  void connectToServer(quint16 port);
  void showImage(const QPixmap& image);
  void fitToImage();
  void showConnectionState();
  void showImageCounts();

  QTcpSocket* tcpSocket = nullptr;
  QString serverAddress;
  QPixmap pixmap;
  QLabel* pixmapLabel = nullptr;
  QLineEdit* addressEdit = nullptr;
  QLineEdit* portEdit = nullptr;
  Ui::PictoviewClass ui;
  // The images of the current connection on their way from the socket to
  // the label: received data that is not yet a whole image, and whole
  // images being decoded.
  PixmapStream incoming;
  // The size the form gives the window: it never shrinks below it to fit
  // an image.
  QSize startSize;
  // The server of the latest connection attempt, as "host:port", and
  // whether that attempt got connected; why the viewer dropped it, if it
  // did.
  QString target;
  bool wasConnected = false;
  QString dropReason;
  // Right-hand side of the status bar: images shown and superseded.
  QLabel* countsLabel = nullptr;

  // Lets the tests and the benchmark look inside.
  friend struct PictoviewTestAccess;
};
