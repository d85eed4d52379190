// The replace tool: one window that replaces a text in every matching file of a folder.
#include <QApplication>

#include "replace_tool/relinkerunit.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  TForm1 form;
  form.show();
  return application.exec();
}
