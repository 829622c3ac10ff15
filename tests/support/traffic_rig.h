#pragma once
// The whole program (windows, composition root, engine) with traffic reports fed straight
// into its receive loop: the road of a report from the bytes to the labels, the bars and
// the mini display, without a server. The socket of the program points at a closed
// loopback port; its refusal is taken before the first report.

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/profile_writer.h"
#include "app/qvt_program.h"
#include "core/globals.h"
#include "platform/qt/qt_client_socket.h"
#include "tests/support/logic_fakes.h"
#include "tests/support/stream_socket.h"

// A traffic report as the server sends it, with the line up (client 5, line 2, 1 channel).
inline std::vector<uint8_t> traffic_report_packet(const Ttraffic_figures& f) {
    return logic_test::traffic_packet(f, logic_test::status_of(5, 2));
}

class Ttraffic_rig {
public:
    // False when the profile could not be written. `events`: told what the client does, as
    // the desktop integration is; `watch`: handed the composition root, as it is.
    bool start(Tclient_events* events = nullptr, Tcore_watch* watch = nullptr) {
        Tprofile profile;
        profile.config_folder = dir_.path().toStdString() + "/config";
        profile.data_folder = dir_.path().toStdString() + "/data";
        profile.port = 1;  // nothing listens there: the connection is refused at once
        if (!write_profile(profile)) return false;
        std::vector<Tcore_watch*> watches;
        if (watch) watches.push_back(watch);
        program_ = std::make_unique<Tqvt_program>(Tqvt_options{.config_folder = profile.config_folder,
                                                               .data_folder = profile.data_folder,
                                                               .events = events,
                                                               .core_watches = watches});
        program_->main_window().tcp_sock().set_error_report([](const QString&, const QString&) {});
        program_->main_window().show();
        // Until the refusal has come and gone, so that no socket event runs during a report.
        if (!QTest::qWaitFor([this] { return !program_->main_window().tcp_sock().is_active(); }, 5000)) return false;
        // The failure's report is queued; taken now, it cannot close the line's display later.
        QCoreApplication::processEvents();
        return true;
    }

    // One pass of the receive loop over `bytes`, all readable at once.
    void feed(const std::vector<uint8_t>& bytes) {
        socket_.load(bytes);
        socket_.arrive(bytes.size());
        g_io_qvp3->receive(socket_);
    }

    Tfrm_qvrmain& window() { return program_->main_window(); }
    Tqvt_program& program() { return *program_; }

    // The server's word that this client is disconnected and the line closed: the exit
    // then asks nothing of a server that is not there.
    ~Ttraffic_rig() {
        if (!program_) return;
        const std::vector<uint8_t> p = logic_test::server_packet(1004,
                                                                 logic_test::status_of(cs_disconnected, ls_closed, 0));
        feed(p);
    }
    Ttraffic_rig() = default;
    Ttraffic_rig(const Ttraffic_rig&) = delete;
    Ttraffic_rig& operator=(const Ttraffic_rig&) = delete;

private:
    QTemporaryDir dir_;
    std::unique_ptr<Tqvt_program> program_;
    Tstream_socket socket_;
};
