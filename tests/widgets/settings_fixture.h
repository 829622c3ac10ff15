#pragma once
// Real settings objects over an in-memory key, for the dialog tests: the dialogs' checks
// and messages belong to the settings, so the tests run them for real.

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

#include "settings/settings.h"
#include "tests/support/fakes.h"
#include "tests/support/logic_fakes.h"

// Everything a Tsettings needs; the values live in `stored` across runs of the settings.
struct Tsettings_rig {
    Tsettings_rig() { socket.active = false; }
    std::unique_ptr<Tsettings> open() {
        return std::make_unique<Tsettings>(std::make_unique<logic_test::Tmemory_key_store>(stored), protection, app,
                                           socket, main_window);
    }
    logic_test::Tmemory_key_store::Tvalues stored;
    logic_test::Tplain_protection protection;
    Tfake_app app;
    Tfake_socket socket;
    logic_test::Tfake_settings_view main_window;
};

// Runs `act` once the next modal dialog is open (inside its exec), bounded: after
// `tries` polls without one it gives up, so that no test can hang on a modal loop.
inline void when_modal(std::function<void(QWidget*)> act, int tries = 200) {
    QTimer::singleShot(5, [act = std::move(act), tries]() mutable {
        if (QWidget* modal = QApplication::activeModalWidget())
            act(modal);
        else if (tries > 0)
            when_modal(std::move(act), tries - 1);
    });
}
