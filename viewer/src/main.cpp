// SPDX-License-Identifier: BSD-3-Clause
#include <QApplication>

#include "pictoview.h"

// Runs the event loop for one viewer window until it closes.
int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  // Declared after the application, so it is destroyed first.
  Pictoview window;
  window.show();
  QObject::connect(&application, &QApplication::lastWindowClosed, &application, &QApplication::quit);
  return application.exec();
}
