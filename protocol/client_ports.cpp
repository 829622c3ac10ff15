/*
 * Passes a queued command straight on to the engine, moving its payload along.
 */
#include "protocol/client_ports.h"

#include "protocol/io_qvp3.h"

void Tengine_queue::enqueue(int32_t command, std::unique_ptr<uint8_t[]> payload, int32_t length,
                            Tcommand_origin origin) {
    engine_.enqueue(command, std::move(payload), length, origin);
}
