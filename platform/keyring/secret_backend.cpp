// The keyring module: each call is libsecret's asynchronous form of it with a cancellable
// of its own. Cancelling one whose unlock prompt is on screen makes libsecret dismiss the
// prompt (the Secret Service's Prompt.Dismiss), so no prompt outlives our wait for it.
// A removal removes the unlocked entries and then looks for locked ones, which it cannot
// remove without a prompt: one that is left makes the removal unavailable, to be tried
// again once the keyring is unlocked.

#include "platform/keyring/secret_backend.h"

#include <gio/gio.h>
#include <libsecret/secret.h>
#include <map>
#include <memory>

namespace {

// The schema and attributes the saved passwords were stored under by earlier versions, so
// that they are found again: "user" the entry's key, "server" the service name, "type"
// how the secret is kept.
const SecretSchema* password_schema() {
    static const SecretSchema schema = {"org.qt.keychain",
                                        SECRET_SCHEMA_DONT_MATCH_NAME,
                                        {
                                            {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {"server", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {"type", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        },
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    return &schema;
}

class Tlibsecret_backend;

// One call under way. It lives until libsecret's callback, which comes even for a
// cancelled call (with G_IO_ERROR_CANCELLED); by then a cancelled call has no owner and
// its answer goes nowhere.
struct Tcall_state {
    Tlibsecret_backend* owner;
    Tsecret_backend::Tid id;
    Tsecret_backend::Tcall kind;
    GCancellable* cancellable;
    Tkeyring_done done;
    std::string key;
    std::string service;
};

class Tlibsecret_backend final : public Tsecret_backend {
public:
    explicit Tlibsecret_backend(const char* service) : service_(service) {}
    ~Tlibsecret_backend() override {
        while (!calls_.empty())
            cancel(calls_.begin()->first);
    }

    Tid start(Tcall call, const std::string& key, std::string_view secret, Tkeyring_done done) override {
        const Tid id = next_id_++;
        auto* state = new Tcall_state{this, id, call, g_cancellable_new(), std::move(done), key, service_};
        calls_.emplace(id, state);
        const SecretSchema* schema = password_schema();
        switch (call) {
        case Tcall::read:
            secret_password_lookup(schema, state->cancellable, answered, state, "user", key.c_str(), "server",
                                   service_.c_str(), nullptr);
            break;
        case Tcall::write: {
            const std::string text(secret);
            secret_password_store(schema, SECRET_COLLECTION_DEFAULT, service_.c_str(), text.c_str(), state->cancellable,
                                  answered, state, "user", key.c_str(), "server", service_.c_str(), "type", "plaintext",
                                  nullptr);
            break;
        }
        case Tcall::remove:
            secret_password_clear(schema, state->cancellable, answered, state, "user", key.c_str(), "server",
                                  service_.c_str(), nullptr);
            break;
        }
        return id;
    }

    void cancel(Tid call) override {
        const auto it = calls_.find(call);
        if (it == calls_.end()) return;
        Tcall_state* state = it->second;
        calls_.erase(it);
        state->owner = nullptr;
        state->done = nullptr;
        g_cancellable_cancel(state->cancellable);
        cancelled_any_ = true;
    }

    void flush() override {
        if (!cancelled_any_) return;
        // The connection libsecret shares; the dismissals are on their way once written.
        if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
            g_dbus_connection_flush_sync(bus, nullptr, nullptr);
            g_object_unref(bus);
        }
    }

private:
    static void answered(GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Tcall_state> state(static_cast<Tcall_state*>(data));
        GError* error = nullptr;
        Tkeyring_answer answer;
        switch (state->kind) {
        case Tcall::read:
            if (gchar* password = secret_password_lookup_finish(result, &error)) {
                answer.status = Tkeyring_status::done;
                answer.secret = password;
                secret_password_free(password);
            } else if (!error) {
                answer.status = Tkeyring_status::not_found;
            }
            break;
        case Tcall::write:
            if (secret_password_store_finish(result, &error)) answer.status = Tkeyring_status::done;
            break;
        case Tcall::remove:
            secret_password_clear_finish(result, &error);
            if (!error && state->owner) {
                // What is still there is locked.
                Tcall_state* checking = state.release();
                secret_password_search(password_schema(), SECRET_SEARCH_ALL, checking->cancellable, searched, checking,
                                       "user", checking->key.c_str(), "server", checking->service.c_str(), nullptr);
                return;
            }
            break;
        }
        if (error) g_error_free(error);
        finish(std::move(state), answer);
    }

    static void searched(GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Tcall_state> state(static_cast<Tcall_state*>(data));
        GError* error = nullptr;
        GList* left = secret_password_search_finish(result, &error);
        Tkeyring_answer answer;
        if (!error && !left) answer.status = Tkeyring_status::done;
        if (error) g_error_free(error);
        g_list_free_full(left, g_object_unref);
        finish(std::move(state), answer);
    }

    static void finish(std::unique_ptr<Tcall_state> state, const Tkeyring_answer& answer) {
        g_object_unref(state->cancellable);
        if (!state->owner) return;
        state->owner->calls_.erase(state->id);
        if (state->done) state->done(answer);
    }

    std::string service_;
    std::map<Tid, Tcall_state*> calls_;
    Tid next_id_ = 1;
    bool cancelled_any_ = false;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) Tsecret_backend* qvt_make_secret_backend(const char* service) {
    return new Tlibsecret_backend(service);
}
