#include "protocol/qvp3.h"

int32_t Tqvp3_supp::size_of(int32_t command) {
    switch (command) {
    case cmd_login:
    case cmd_login_request:
        return 72;
    case 1002:
        return 56;
    case cmd_status_report:
    case 1004:
    case cmd_refused:
    case cmd_ack:
        return 36;
    case cmd_traffic:
        return 64;
    case cmd_incoming_call:
        return 94;
    default:
        return qvp3::header_size;
    }
}

// The array's contents start undefined on purpose: every packet is built in full before
// it is sent, and received bytes are only read below `fill`.
Tqvp3_buf::Tqvp3_buf()
    : bytes_(std::make_unique_for_overwrite<uint8_t[]>(Tqvp3_supp::max_packet_size())),
      capacity_(Tqvp3_supp::max_packet_size()) {}

Tqvp3_buf::~Tqvp3_buf() = default;

uint8_t* Tqvp3::fill_header() {
    header().set_magic(qvp3::magic);
    header().set_version(qvp3::version);
    return data();
}
