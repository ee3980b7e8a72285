// SPDX-License-Identifier: BSD-3-Clause
// The form of the Pictoview main window: an empty menu bar, tool bar and
// status bar around the central widget that the window lays out itself.
// Written by hand (there is no .ui file and uic does not run); it keeps the
// shape of a form uic would generate, Ui::PictoviewClass with setupUi and
// retranslateUi, because the window's member `ui` is that form.
#pragma once

#include <QCoreApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QMetaObject>
#include <QSize>
#include <QStatusBar>
#include <QToolBar>
#include <QWidget>

class Ui_PictoviewClass {
 public:
  QMenuBar* menuBar = nullptr;
  QToolBar* mainToolBar = nullptr;
  QWidget* centralWidget = nullptr;
  QStatusBar* statusBar = nullptr;

  void setupUi(QMainWindow* PictoviewClass) {
    PictoviewClass->setObjectName(QString::fromUtf8("PictoviewClass"));
    menuBar = new QMenuBar(PictoviewClass);
    menuBar->setObjectName(QString::fromUtf8("menuBar"));
    PictoviewClass->setMenuBar(menuBar);
    mainToolBar = new QToolBar(PictoviewClass);
    mainToolBar->setObjectName(QString::fromUtf8("mainToolBar"));
    PictoviewClass->addToolBar(mainToolBar);
    centralWidget = new QWidget(PictoviewClass);
    centralWidget->setObjectName(QString::fromUtf8("centralWidget"));
    PictoviewClass->setCentralWidget(centralWidget);
    statusBar = new QStatusBar(PictoviewClass);
    statusBar->setObjectName(QString::fromUtf8("statusBar"));
    PictoviewClass->setStatusBar(statusBar);

    retranslateUi(PictoviewClass);

    QSize size(600, 400);
    size = size.expandedTo(PictoviewClass->minimumSizeHint());
    PictoviewClass->resize(size);

    QMetaObject::connectSlotsByName(PictoviewClass);
  }

  void retranslateUi(QMainWindow* PictoviewClass) {
    PictoviewClass->setWindowTitle(QCoreApplication::translate("PictoviewClass", "Pictoview"));
  }
};

namespace Ui {
class PictoviewClass : public Ui_PictoviewClass {};
}  // namespace Ui
