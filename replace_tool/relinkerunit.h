// The replace tool's window: replaces one text by another in every matching file of a folder.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QString>
#include <QWidget>

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  explicit TForm1(QWidget* parent = nullptr);

  // The folder the tool starts with.
  static const char* const kDefaultFolder;

  QLineEdit* FromText;
  QLineEdit* ToTextEdit;
  QLineEdit* SourceDirEdit;
  QRadioButton* BusyLight;
  QPushButton* Button1;
  QLineEdit* FileExtensionEdit;
  QPlainTextEdit* Messages;
  QLabel* Label1;
  QLabel* Label2;
  QLabel* Label3;
  QLabel* Label4;

 public slots:
  // "&Go" starts a run; "&Stop" asks the run under way to end after its current file.
  void Button1Click();

 public:
  // One run over the folder.
  void doswap();
  // The pause and blink after each written file; lets waiting input (a click on "&Stop") in.
  void stopnow();

 protected:
  // Shows "No files found"; a separate step so that a test can see the box.
  virtual void showNoFilesFound();

 private:
  bool StopRequested = false;
};
