#include "protocol/qvp3.h"

// The array's contents start undefined on purpose: every packet is built in full before
// it is sent, and received bytes are only read below `fill`.
Tqvp3_buf::Tqvp3_buf()
    : bytes_(std::make_unique_for_overwrite<uint8_t[]>(Tqvp3_supp::max_packet_size())),
      capacity_(Tqvp3_supp::max_packet_size()) {}

Tqvp3_buf::~Tqvp3_buf() = default;
