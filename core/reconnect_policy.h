#pragma once
// When the client connects again by itself, and how long it waits first. It decides only:
// the desktop glue tells it what happened (a connection lost unasked, the network gone or
// back, sleep and wake, the user's own "&Connect" and "&Disconnect", a refused login), arms
// a timer for due_ms() and asks take_due() when it fires.
//
// The waits grow 1, 2, 4 ... 60 s, each with up to a fifth more or less at random, so that
// the clients of one server that lost it together do not come back in step. A login that
// the server accepts starts the waits again at 1 s. After a refused login or a server that
// speaks another protocol version nothing is tried until the user connects again.

#include <cstdint>
#include <optional>

// Milliseconds of a clock that never steps back.
class Treconnect_clock {
public:
    virtual int64_t now_ms() const = 0;

protected:
    ~Treconnect_clock() = default;
};

// Uniform numbers in [0, 1).
class Treconnect_random {
public:
    virtual double unit() = 0;

protected:
    ~Treconnect_random() = default;
};

class Treconnect_policy {
public:
    static constexpr int64_t first_delay_ms = 1000;
    static constexpr int64_t max_delay_ms = 60000;
    static constexpr double jitter = 0.2;  // each wait is its step times 1 +- this, at most the maximum

    Treconnect_policy(const Treconnect_clock& clock, Treconnect_random& random) : clock_(clock), random_(random) {}

    // The setting `reconnect`. Turned on after a connection was lost, it starts the waits;
    // turned off, it ends them.
    void set_enabled(bool on);
    bool enabled() const { return enabled_; }

    // --- what happened ---
    // The user's "&Connect" (or the command line's, or the bus's): it runs now, so nothing
    // is scheduled, and a refusal no longer holds.
    void connect_asked();
    // The user's "&Disconnect": nothing is tried until the next "&Connect".
    void disconnect_asked();
    // The server accepted the login: the next loss starts at the first wait again.
    void logged_in();
    // The connection ended without the user asking for it (reset, server gone).
    void connection_lost();
    // An attempt this policy started found no server; the next wait follows.
    void attempt_failed();
    // The server refused the login or spoke another protocol version.
    void refused();
    // No network: nothing is tried until it is back, which starts the waits afresh.
    void network_lost();
    void network_back();
    // The machine goes to sleep: nothing is tried until it wakes. Waking connects as the
    // start-up does, at once (or once the network is back), whatever the setting says.
    void going_to_sleep();
    void woke();

    // --- the schedule ---
    // When the next attempt is due, on the clock; none: no attempt is scheduled.
    std::optional<int64_t> due_ms() const { return due_ms_; }
    // Whole seconds until then, rounded up; none: no attempt is scheduled.
    std::optional<int32_t> seconds_left() const;
    // Attempts made since the last accepted login (the one under way included).
    int32_t attempts() const { return attempts_; }
    // True when an attempt is due now and nothing holds it (`blocked`: a login dialog or a
    // box about a refused login is open, or the client is not disconnected); the attempt
    // then counts as started. A blocked attempt stays due.
    bool take_due(bool blocked);
    // The attempt under way was started here (not by the user).
    bool attempt_under_way() const { return under_way_; }
    // Its failure is retried quietly (no box for each one).
    bool quiet_attempt() const { return under_way_ && enabled_; }

    // The wait before attempt `n` (from 1) for a random number `u` in [0, 1).
    static int64_t delay_ms(int32_t n, double u);

private:
    bool may_schedule() const { return !refused_ && !network_down_ && !asleep_ && wanted_; }
    void schedule_next();
    void schedule_at(int64_t when) { due_ms_ = when; }
    void cancel() { due_ms_.reset(); }

    const Treconnect_clock& clock_;
    Treconnect_random& random_;
    bool enabled_ = false;
    bool wanted_ = true;         // the user has not disconnected
    bool lost_ = false;          // disconnected without the user asking
    bool refused_ = false;       // refused login or protocol conflict
    bool network_down_ = false;  // the network service says there is no network
    bool asleep_ = false;        // between sleep and wake
    bool wake_pending_ = false;  // the wake's own connect waits for the network
    bool under_way_ = false;     // an attempt started here has not ended
    int32_t attempts_ = 0;
    std::optional<int64_t> due_ms_;
};
