#include "core/globals.h"

#include <utility>

Tglobals* g_globals = nullptr;
Tminidisp_controller* g_minidisp = nullptr;
Tstatus* g_status = nullptr;
Tsettings* g_settings = nullptr;
Truntime* g_runtime = nullptr;
Tio_qvp3* g_io_qvp3 = nullptr;

namespace {

// Creates the object, then publishes it: code run by its construction still sees the
// variable unset.
template <typename T, typename Make>
std::unique_ptr<T> publish(T*& variable, Make make) {
    std::unique_ptr<T> object = make();
    variable = object.get();
    return object;
}

// Clears the variable before the object goes, so nothing reaches it half destroyed.
template <typename T>
void unpublish(T*& variable, std::unique_ptr<T>& object) {
    variable = nullptr;
    object.reset();
}

}  // namespace

Tglobals::Tglobals(const Tglobals_env& env) : socket_(env.socket) {
    try {
        build(env);
    } catch (...) {
        // No published variable may outlive a half-built root.
        teardown();
        throw;
    }
    // Before the first connection, so the user learns first that it may go elsewhere; a
    // notice, since a box waiting for OK would hold the connection back.
    if (const std::string notice = settings_->start_notice(); !notice.empty())
        env.app.notice_box(notice, Tsettings::start_notice_caption);
    connection_->mn_server_connectClick();  // opens; a failure leaves the client disconnected
}

Tglobals::~Tglobals() { teardown(); }

void Tglobals::build(const Tglobals_env& env) {
    minidisp_ = publish(g_minidisp, [&]() -> std::unique_ptr<Tminidisp_controller> {
        if (env.make_minidisp) return env.make_minidisp();
        return std::make_unique<Tminidisp_none>();
    });
    status_ = publish(g_status, [&] { return std::make_unique<Tstatus>(env.status_view, *minidisp_, env.app); });
    settings_ = publish(g_settings, [&] {
        return std::make_unique<Tsettings>(env.open_key_store(), env.protection, env.app, env.socket, env.settings_view,
                                           env.keyring);
    });
    runtime_ = publish(g_runtime, [] { return std::make_unique<Truntime>(); });
    io_ = publish(g_io_qvp3, [&] { return std::make_unique<Tio_qvp3>(env.socket, env.clock, env.app, *runtime_); });

    // The glue between them, now that all exist.
    queue_ = std::make_unique<Tengine_queue>(*io_);
    status_->link(*queue_, *settings_, *runtime_);
    status_->set_events(env.events);
    connection_ = std::make_unique<Tconnection>(env.socket, *io_, *status_, env.app, env.clock,
                                                env.disconnect_wait_seconds);
    connection_->set_events(env.events);
    connection_->set_traffic_view(&env.traffic_view);
    commands_ = std::make_unique<Tcommand_port>(*status_, *queue_, *connection_, *minidisp_, env.app);
    commands_->set_events(env.events);
    dispatch_ = std::make_unique<Tdispatch>(Tdispatch_links{
        .state = *status_,
        .traffic = env.traffic_view,
        .server_status = env.server_status_view,
        .minidisp = *minidisp_,
        .settings = *settings_,
        .runtime = *runtime_,
        .queue = *queue_,
        .app = env.app,
        .closer = *connection_,
        .login_dialog = env.login_dialog,
        .events = env.events,
        .budget = env.budget,
    });
    io_->set_dispatcher(dispatch_.get());
    io_->set_events(env.events);
    env.socket.set_events(connection_.get());
    g_globals = this;
    for (Tcore_watch* watch : env.watches) {
        watches_.push_back(watch);
        watch->core_ready(*this);
    }
}

void Tglobals::forget(Tcore_watch& watch) { std::erase(watches_, &watch); }

void Tglobals::teardown() {
    // Those that outlive the root first, while all of it still stands.
    for (Tcore_watch* watch : std::exchange(watches_, {}))
        watch->core_ending();
    g_globals = nullptr;
    // Nothing may reach the glue from here on.
    socket_.set_events(nullptr);
    if (io_) {
        io_->set_dispatcher(nullptr);
        io_->set_events(nullptr);
    }
    dispatch_.reset();
    commands_.reset();
    connection_.reset();

    unpublish(g_minidisp, minidisp_);
    unpublish(g_settings, settings_);  // saves
    unpublish(g_status, status_);
    unpublish(g_io_qvp3, io_);
    queue_.reset();
    unpublish(g_runtime, runtime_);
}
