// Program entry of Tarnwick Lazarine.
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    application.setApplicationName("Tarnwick Lazarine");
    QLabel placeholder("Tarnwick Lazarine");
    placeholder.setWindowTitle("Tarnwick Lazarine");
    placeholder.resize(400, 200);
    placeholder.show();
    return application.exec();
}
