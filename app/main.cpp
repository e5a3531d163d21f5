// Entry point of the application.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Orvanta");
  QApplication::setApplicationVersion(ORV_VERSION);
  QMainWindow window;
  window.setWindowTitle("Orvanta");
  window.resize(900, 600);
  window.show();
  return QApplication::exec();
}
