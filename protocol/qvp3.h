#pragma once
// The QVP3 wire format: fixed-size packets, a 32-byte header and a payload whose layout
// (and so the packet's size) follows from the command code. Every integer is
// little-endian whatever the host is; texts live in fixed fields and end at the first NUL
// or at the field's end.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <type_traits>

#include "protocol/qvp3_command.h"

namespace qvp3 {

inline constexpr uint32_t magic = 0x2706D8C4;
inline constexpr uint16_t version = 30;
inline constexpr int32_t header_size = 32;
inline constexpr int32_t payload_offset = 32;
// Codes up to this one are acknowledged by their receiver (cmd_ack itself excepted).
inline constexpr int32_t last_acked_code = 2999;

// --- little-endian field access -------------------------------------------------------

inline uint16_t load_u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t load_u32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
inline int32_t load_i32(const uint8_t* p) { return static_cast<int32_t>(load_u32(p)); }

inline void store_u16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void store_u32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void store_i32(uint8_t* p, int32_t v) { store_u32(p, static_cast<uint32_t>(v)); }

// The text of a fixed field: up to its first NUL, or the whole field when it has none.
inline std::string_view load_text(const uint8_t* p, size_t width) {
    const void* nul = std::memchr(p, 0, width);
    const size_t n = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - p) : width;
    return {reinterpret_cast<const char*>(p), n};
}
// Writes the text into the field, cut to the field's width; the rest of the field is
// zeroed, so a shorter text is NUL-terminated and a text as wide as the field has no NUL.
inline void store_text(uint8_t* p, size_t width, std::string_view text) {
    const size_t n = text.size() < width ? text.size() : width;
    // An empty view may have no data at all, and memcpy from a null pointer is undefined.
    if (n > 0) std::memcpy(p, text.data(), n);
    std::memset(p + n, 0, width - n);
}

// --- views ----------------------------------------------------------------------------
// A view reads and writes the fields of one message over the start of a packet's bytes.
// B is uint8_t for a writable view and const uint8_t for a read-only one.

template <typename B>
class Tview_base {
public:
    explicit Tview_base(B* packet) : p_(packet) {}
    B* data() const { return p_; }

protected:
    static constexpr bool writable = !std::is_const_v<B>;
    B* p_;
};

template <typename B>
class Theader_view : public Tview_base<B> {
    using Tview_base<B>::p_;

public:
    using Tview_base<B>::Tview_base;
    uint32_t magic() const { return load_u32(p_ + 0); }
    uint16_t version() const { return load_u16(p_ + 4); }
    int32_t command() const { return load_i32(p_ + 8); }
    uint32_t has_status() const { return load_u32(p_ + 12); }
    uint32_t client_state() const { return load_u32(p_ + 16); }
    uint32_t line_no() const { return load_u32(p_ + 20); }
    uint32_t line_state() const { return load_u32(p_ + 24); }
    int32_t channels() const { return load_i32(p_ + 28); }

    void set_magic(uint32_t v) const requires Tview_base<B>::writable { store_u32(p_ + 0, v); }
    void set_version(uint16_t v) const requires Tview_base<B>::writable { store_u16(p_ + 4, v); }
    void set_command(int32_t v) const requires Tview_base<B>::writable { store_i32(p_ + 8, v); }
    void set_has_status(uint32_t v) const requires Tview_base<B>::writable { store_u32(p_ + 12, v); }
    void set_client_state(uint32_t v) const requires Tview_base<B>::writable { store_u32(p_ + 16, v); }
    void set_line_no(uint32_t v) const requires Tview_base<B>::writable { store_u32(p_ + 20, v); }
    void set_line_state(uint32_t v) const requires Tview_base<B>::writable { store_u32(p_ + 24, v); }
    void set_channels(int32_t v) const requires Tview_base<B>::writable { store_i32(p_ + 28, v); }
};

// Login record, payload of cmd_login.
template <typename B>
class Tlogin_view : public Tview_base<B> {
    using Tview_base<B>::p_;

public:
    static constexpr size_t name_width = 17;
    static constexpr size_t password_width = 19;
    static constexpr int32_t payload_length = 40;
    using Tview_base<B>::Tview_base;
    uint32_t encryption() const { return load_u32(p_ + 32); }
    std::string_view name() const { return load_text(p_ + 36, name_width); }
    std::string_view password() const { return load_text(p_ + 53, password_width); }
    void set_encryption(uint32_t v) const requires Tview_base<B>::writable { store_u32(p_ + 32, v); }
    void set_name(std::string_view s) const requires Tview_base<B>::writable { store_text(p_ + 36, name_width, s); }
    void set_password(std::string_view s) const requires Tview_base<B>::writable {
        store_text(p_ + 53, password_width, s);
    }
};

// Login request, payload of cmd_login_request.
template <typename B>
class Tlogin_request_view : public Tview_base<B> {
    using Tview_base<B>::p_;

public:
    using Tview_base<B>::Tview_base;
    uint32_t encryption() const { return load_u32(p_ + 32); }
    void set_encryption(uint32_t v) const requires Tview_base<B>::writable { store_u32(p_ + 32, v); }
};

// Server status report, payload of cmd_status_report.
template <typename B>
class Tstatus_report_view : public Tview_base<B> {
    using Tview_base<B>::p_;

public:
    using Tview_base<B>::Tview_base;
    uint16_t clients_registered() const { return load_u16(p_ + 32); }
    uint16_t clients_online() const { return load_u16(p_ + 34); }
    void set_clients_registered(uint16_t v) const requires Tview_base<B>::writable { store_u16(p_ + 32, v); }
    void set_clients_online(uint16_t v) const requires Tview_base<B>::writable { store_u16(p_ + 34, v); }
};

// Acknowledgement, payload of cmd_ack.
template <typename B>
class Tack_view : public Tview_base<B> {
    using Tview_base<B>::p_;

public:
    using Tview_base<B>::Tview_base;
    int32_t acked_command() const { return load_i32(p_ + 32); }
    void set_acked_command(int32_t v) const requires Tview_base<B>::writable { store_i32(p_ + 32, v); }
};

// Traffic report, payload of cmd_traffic.
template <typename B>
class Ttraffic_report_view : public Tview_base<B> {
    using Tview_base<B>::p_;

public:
    using Tview_base<B>::Tview_base;
    int32_t down_rate() const { return load_i32(p_ + 32); }
    int32_t down_rate_l() const { return load_i32(p_ + 36); }
    int32_t down_bytes() const { return load_i32(p_ + 40); }
    int32_t up_rate() const { return load_i32(p_ + 44); }
    int32_t up_rate_l() const { return load_i32(p_ + 48); }
    int32_t up_bytes() const { return load_i32(p_ + 52); }
    int32_t online_secs() const { return load_i32(p_ + 60); }
    void set_down_rate(int32_t v) const requires Tview_base<B>::writable { store_i32(p_ + 32, v); }
    void set_down_rate_l(int32_t v) const requires Tview_base<B>::writable { store_i32(p_ + 36, v); }
    void set_down_bytes(int32_t v) const requires Tview_base<B>::writable { store_i32(p_ + 40, v); }
    void set_up_rate(int32_t v) const requires Tview_base<B>::writable { store_i32(p_ + 44, v); }
    void set_up_rate_l(int32_t v) const requires Tview_base<B>::writable { store_i32(p_ + 48, v); }
    void set_up_bytes(int32_t v) const requires Tview_base<B>::writable { store_i32(p_ + 52, v); }
    void set_online_secs(int32_t v) const requires Tview_base<B>::writable { store_i32(p_ + 60, v); }
};

// Incoming call report, payload of cmd_incoming_call: six texts.
template <typename B>
class Tcall_view : public Tview_base<B> {
    using Tview_base<B>::p_;

public:
    using Tview_base<B>::Tview_base;
    std::string_view text_0() const { return load_text(p_ + 32, 20); }
    std::string_view text_20() const { return load_text(p_ + 52, 20); }
    std::string_view text_40() const { return load_text(p_ + 72, 9); }
    std::string_view text_49() const { return load_text(p_ + 81, 4); }
    std::string_view text_53() const { return load_text(p_ + 85, 4); }
    std::string_view text_57() const { return load_text(p_ + 89, 5); }
    void set_text_0(std::string_view s) const requires Tview_base<B>::writable { store_text(p_ + 32, 20, s); }
    void set_text_20(std::string_view s) const requires Tview_base<B>::writable { store_text(p_ + 52, 20, s); }
    void set_text_40(std::string_view s) const requires Tview_base<B>::writable { store_text(p_ + 72, 9, s); }
    void set_text_49(std::string_view s) const requires Tview_base<B>::writable { store_text(p_ + 81, 4, s); }
    void set_text_53(std::string_view s) const requires Tview_base<B>::writable { store_text(p_ + 85, 4, s); }
    void set_text_57(std::string_view s) const requires Tview_base<B>::writable { store_text(p_ + 89, 5, s); }
};

// The payload of a packet, read under the layout of the message in hand.
template <typename B>
class Tpayload_view : public Tview_base<B> {
    using Tview_base<B>::p_;

public:
    using Tview_base<B>::Tview_base;
    Tlogin_view<B> login() const { return Tlogin_view<B>(p_); }
    Tlogin_request_view<B> login_request() const { return Tlogin_request_view<B>(p_); }
    Tstatus_report_view<B> status_report() const { return Tstatus_report_view<B>(p_); }
    Tack_view<B> ack() const { return Tack_view<B>(p_); }
    Ttraffic_report_view<B> traffic() const { return Ttraffic_report_view<B>(p_); }
    Tcall_view<B> call() const { return Tcall_view<B>(p_); }
    // The payload bytes themselves, from offset 32.
    B* bytes() const { return p_ + payload_offset; }
};

}  // namespace qvp3

// Supplies the packet sizes; no data, no state.
class Tqvp3_supp {
public:
    // Whole packet size in bytes, header included, for a command code. Inline, since the
    // receive loop asks it for every packet.
    static constexpr int32_t size_of(int32_t command) {
        switch (command) {
        case cmd_login:
        case cmd_login_request: return 72;
        case 1002: return 56;
        case cmd_status_report:
        case 1004:
        case cmd_refused:
        case cmd_ack: return 36;
        case cmd_traffic: return 64;
        case cmd_incoming_call: return 94;
        default: return qvp3::header_size;
        }
    }
    static constexpr int32_t max_packet_size() { return 94; }
};

// Owns the bytes of one packet: max_packet_size() of them, allocated once, never copied.
class Tqvp3_buf {
public:
    Tqvp3_buf();
    ~Tqvp3_buf();
    Tqvp3_buf(const Tqvp3_buf&) = delete;
    Tqvp3_buf& operator=(const Tqvp3_buf&) = delete;

    int32_t capacity() const { return capacity_; }
    uint8_t* data() { return bytes_.get(); }
    const uint8_t* data() const { return bytes_.get(); }

    qvp3::Theader_view<uint8_t> header() { return qvp3::Theader_view<uint8_t>(data()); }
    qvp3::Theader_view<const uint8_t> header() const { return qvp3::Theader_view<const uint8_t>(data()); }
    qvp3::Tpayload_view<uint8_t> payload() { return qvp3::Tpayload_view<uint8_t>(data()); }
    qvp3::Tpayload_view<const uint8_t> payload() const { return qvp3::Tpayload_view<const uint8_t>(data()); }

private:
    std::unique_ptr<uint8_t[]> bytes_;
    int32_t capacity_;
};

class Tqvp3 : public Tqvp3_buf, public Tqvp3_supp {
public:
    // Writes magic and version (bytes 0 to 5), nothing else; returns the start of the array.
    uint8_t* fill_header() {
        header().set_magic(qvp3::magic);
        header().set_version(qvp3::version);
        return data();
    }
};
