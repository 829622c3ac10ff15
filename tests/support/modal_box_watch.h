#pragma once
// For tests whose modal box runs its own loop: every 20 ms the box in front, if any, is
// handed to `seen`, from inside that loop, as a user would meet it.

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <functional>

class Tmodal_box_watch {
public:
    explicit Tmodal_box_watch(std::function<void(QMessageBox&)> seen) {
        QObject::connect(&timer_, &QTimer::timeout, [seen = std::move(seen)] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) seen(*box);
        });
        timer_.start(20);
    }

private:
    QTimer timer_;
};
