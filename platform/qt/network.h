#pragma once
// Qt Network's part of the program behind what its users need of it: the client's TCP
// stream, the control socket's server and the network service's reachability. Qt Network
// and the libraries it pulls in (Kerberos, the proxy resolver) are not needed for the main
// window, so the program loads them as a module (qvt-network.so) once that window is
// painted; a test links the same code in (qvt::network_linked), which provides it at once.
// Until the module is provided its users wait: the client socket holds its open.

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

// A TCP client connection: QTcpSocket's calls and signals as the client socket uses them.
class Ttcp_stream {
public:
    enum class Tstate { unconnected, lookup, connecting, connected, closing };

    // Raised synchronously from inside Qt's signals, in their order.
    class Tevents {
    public:
        virtual void stream_state(Tstate state) = 0;
        virtual void stream_connected() = 0;
        virtual void stream_disconnected() = 0;
        // `remote_closed`: the peer ended the connection, which is no failure.
        virtual void stream_error(bool remote_closed) = 0;
        virtual void stream_readable() = 0;

    protected:
        ~Tevents() = default;
    };

    virtual ~Ttcp_stream() = default;
    // Where the events go; nullptr drops them (a close that raises its own events).
    virtual void set_events(Tevents* events) = 0;
    virtual Tstate state() const = 0;
    // Qt reads at most `read_buffer_bytes` ahead of the reader.
    virtual void connect_to(const QString& host, quint16 port, qint64 read_buffer_bytes) = 0;
    virtual void abort() = 0;
    virtual void flush() = 0;
    virtual int descriptor() const = 0;
    virtual qint64 read(char* into, qint64 size) = 0;
    virtual qint64 write(const char* bytes, qint64 size) = 0;
    virtual qint64 bytes_available() const = 0;
    virtual qint64 bytes_to_write() const = 0;
    virtual QString error_text() const = 0;
};

// A local socket server answering one request line per connection with one reply line,
// for peers of this user only. Gets the request (without its line end) and returns the
// reply; `after` (may stay empty) runs once the reply is on its way.
using Tline_handler = std::function<QByteArray(const QByteArray& request, std::function<void()>& after)>;

class Tline_server {
public:
    virtual ~Tline_server() = default;
    virtual bool listening() const = 0;
};

struct Tnetwork_module {
    std::unique_ptr<Ttcp_stream> (*make_tcp_stream)();
    // Listens at `path`, replacing a socket left there.
    std::unique_ptr<Tline_server> (*serve_lines)(const QString& path, Tline_handler handler);
    // Follows the network service's reachability for as long as `context` lives: `changed`
    // gets the current value, then each change, whenever it is known. False when Qt has no
    // backend for the service.
    bool (*follow_reachability)(QObject* context, std::function<void(bool reachable)> changed);
};

// The module's one entry.
using Tnetwork_module_entry = const Tnetwork_module*();
inline constexpr const char* network_module_entry = "qvt_network_module";

// Where the network code comes from: provided once, by the program when it has loaded the
// module, by the linked code in a test. Its users ask it at their first need and wait for
// it when it is not there yet.
class Tnetwork_provider {
public:
    // The program's own.
    static Tnetwork_provider& program();

    // The provided code; null until it is provided, or when it could not be loaded.
    const Tnetwork_module* module() const { return module_; }
    // True once provide has been called, with or without the module.
    bool settled() const { return settled_; }
    // Why the module could not be loaded; empty while it is there or not yet asked for.
    const QString& problem() const { return problem_; }
    // Makes the code known, or why it is missing, and runs what waited for it.
    void provide(const Tnetwork_module* module, const QString& problem = {});
    // Runs `then` once provide has been called: at once when it has, otherwise from provide,
    // unless `context` is gone by then.
    void when_settled(QObject* context, std::function<void()> then);

private:
    bool settled_ = false;
    const Tnetwork_module* module_ = nullptr;
    QString problem_;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> waiting_;
};
