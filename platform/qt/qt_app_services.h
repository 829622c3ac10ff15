#pragma once
// The application services on QApplication: modal boxes (nested event loops), event
// processing that sleeps on events, and the main window's minimize/restore.
//
// A notice is one box per caption: a second notice of the same kind updates the open box
// (its newest text, and how many came since it was opened) instead of piling up windows.
// Until the main window has been shown, every box waits for it as a notice: nothing holds
// the start back, and the notices come above the main window once it is there.

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <map>
#include <vector>

#include "platform/app_services.h"

class Tqt_app_services final : public QObject, public Tapp_services {
public:
    // The window that minimize, restore and bring_to_front act on; boxes are centred on it.
    void set_main_window(QWidget* window);
    // Without a notification area the program must stay reachable from the taskbar.
    void set_tray_available(bool available) {
        tray_available_ = [available] { return available; };
    }
    // Asked at each use instead (a tray host may start or stop while the program runs).
    void set_tray_probe(std::function<bool()> probe) { tray_available_ = std::move(probe); }
    bool tray_available() const { return tray_available_(); }

    // Nobody may be there to answer (the exit from a signal: the session ends, or a
    // service manager stops the program): from now on the text of each modal box goes to
    // the standard error output instead, and a question is answered no.
    void set_unattended() { unattended_ = true; }
    bool unattended() const { return unattended_; }
    // Closes the modal boxes that are open, as their OK (a question: no) would.
    void close_boxes();

    void message_box(std::string_view text, std::string_view caption) override;
    void notice_box(std::string_view text, std::string_view caption) override;
    bool ask_yes_no(std::string_view text, std::string_view caption) override;
    void process_events(int32_t max_wait_ms) override;
    void bring_to_front() override;
    void minimize() override;
    void restore() override;
    void quit() override;
    void hide_taskbar_window() override;
    Tscreen_size screen_size() const override;

    // The open notice of that caption (nullptr: none), and how many it stands for.
    QMessageBox* open_notice(const QString& caption) const;
    int notice_count(const QString& caption) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Tnotice {
        QPointer<QMessageBox> box;
        int count = 0;
    };
    struct Theld {
        QString text;
        QString caption;
    };

    QWidget* box_parent() const;
    bool holding() const { return main_window_ && !main_window_shown_; }
    void show_notice(const QString& text, const QString& caption);
    void show_held();
    void bring_back();

    // Shows the box modally unless unattended; the box's result.
    int run_box(QMessageBox& box);

    QPointer<QWidget> main_window_;
    bool main_window_shown_ = false;
    int restore_retries_ = 0;  // while a window brought back from hiding is not yet active
    std::map<QString, Tnotice> notices_;
    std::vector<Theld> held_;
    std::vector<QPointer<QMessageBox>> open_boxes_;  // innermost last
    bool unattended_ = false;
    std::function<bool()> tray_available_ = [] { return false; };
};
