/*
 * Checks the packet buffer against the wire layout: a 32-byte header, then a payload whose meaning
 * depends on the command code. The header and payload views work directly on the packet's own
 * bytes, so the tests write through a view and read raw bytes, or the other way round. Many of
 * them first fill the buffer with a non-zero pattern, which makes a byte that was wrongly written,
 * or wrongly left alone, stand out.
 */
#include "protocol/qvp3.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

// The range is half open: 8 to 12 gives bytes 8, 9, 10 and 11.
std::vector<uint8_t> bytes_of(const Tqvp3& p, size_t from, size_t to) { return {p.data() + from, p.data() + to}; }

TEST(Qvp3Sizes, EveryCodeHasTheSizeOfItsMessage) {
    struct Row {
        int32_t code;
        int32_t size;
    };
    // Codes without a payload, unknown and negative ones included, count as a bare 32-byte header.
    // A login is 32 + 40 = 72.
    const Row rows[] = {
        {1, 72},    {1005, 72}, {1002, 56}, {1003, 36}, {1004, 36}, {1006, 36},      {2000, 36},
        {3000, 64}, {3003, 94}, {0, 32},    {2, 32},    {11, 32},   {1000, 32},      {1001, 32},
        {1007, 32}, {2001, 32}, {3001, 32}, {3002, 32}, {-1, 32},   {INT32_MIN, 32}, {INT32_MAX, 32},
    };
    for (const Row& r : rows)
        EXPECT_EQ(Tqvp3_supp::size_of(r.code), r.size) << "code " << r.code;
    // The largest row, 3003, sets the buffer size, so the longest packet just fits.
    EXPECT_EQ(Tqvp3_supp::max_packet_size(), 94);
    Tqvp3 p;
    EXPECT_EQ(p.capacity(), 94);
}

TEST(Qvp3Header, FillHeaderWritesMagicAndVersionOnly) {
    Tqvp3 p;
    std::fill(p.data(), p.data() + 94, uint8_t{0xAB});
    EXPECT_EQ(p.fill_header(), p.data());
    EXPECT_EQ(bytes_of(p, 0, 6), (std::vector<uint8_t>{0xC4, 0xD8, 0x06, 0x27, 0x1E, 0x00}));
    for (int i = 6; i < 32; ++i)
        EXPECT_EQ(p.data()[i], 0xAB) << "byte " << i;
}

// 2000 is 0x07D0, so its low byte D0 comes first; -2 is FE FF FF FF.
TEST(Qvp3Header, FieldsAreLittleEndianAtTheirOffsets) {
    Tqvp3 p;
    auto h = p.header();
    h.set_command(2000);
    h.set_has_status(1);
    h.set_client_state(5);
    h.set_line_no(1);
    h.set_line_state(2);
    h.set_channels(-2);
    EXPECT_EQ(bytes_of(p, 8, 12), (std::vector<uint8_t>{0xD0, 0x07, 0x00, 0x00}));
    EXPECT_EQ(bytes_of(p, 28, 32), (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF}));
    const Tqvp3& c = p;
    EXPECT_EQ(c.header().command(), 2000);
    EXPECT_EQ(c.header().client_state(), 5u);
    EXPECT_EQ(c.header().line_state(), 2u);
    EXPECT_EQ(c.header().channels(), -2);
}

TEST(Qvp3Payload, StatusReportCountsAreUnsigned16Bit) {
    Tqvp3 p;
    const std::array<uint8_t, 4> wire{0xFF, 0xFF, 0x02, 0x00};
    std::copy(wire.begin(), wire.end(), p.data() + 32);
    // Read as signed, FF FF would be -1.
    EXPECT_EQ(p.payload().status_report().clients_registered(), 65535);
    EXPECT_EQ(p.payload().status_report().clients_online(), 2);
}

TEST(Qvp3Payload, TextsEndAtNulOrAtTheFieldsEnd) {
    Tqvp3 p;
    std::fill(p.data(), p.data() + 94, uint8_t{'x'});
    auto call = p.payload().call();
    EXPECT_EQ(call.text_0().size(), 20u);  // no NUL: the whole field
    // The number in the name is the offset in the payload: 32 + 57 = 89, and bytes 89 to 93 are
    // five.
    EXPECT_EQ(call.text_57().size(), 5u);  // last field ends at byte 93
    call.set_text_20("B");
    EXPECT_EQ(call.text_20(), "B");
    EXPECT_EQ(call.text_0().size(), 20u);  // the neighbour is untouched
    call.set_text_40("longer than nine");
    EXPECT_EQ(call.text_40(), "longer th");
}

TEST(Qvp3Payload, LoginRecordFields) {
    Tqvp3 p;
    std::fill(p.data(), p.data() + 94, uint8_t{0xEE});
    auto login = p.payload().login();
    login.set_encryption(4);
    login.set_name("");
    login.set_password("");
    EXPECT_EQ(bytes_of(p, 32, 36), (std::vector<uint8_t>{4, 0, 0, 0}));
    EXPECT_EQ(p.data()[36], 0);
    EXPECT_EQ(p.data()[53], 0);
    login.set_name("sixteen-chars-xx");
    EXPECT_EQ(login.name(), "sixteen-chars-xx");
    EXPECT_EQ(p.data()[52], 0);  // 16 characters leave the 17th byte as their NUL
}

TEST(Qvp3Payload, TrafficFieldsAreSigned) {
    Tqvp3 p;
    auto t = p.payload().traffic();
    t.set_down_rate(-5);
    t.set_online_secs(3725);
    EXPECT_EQ(bytes_of(p, 32, 36), (std::vector<uint8_t>{0xFB, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(t.down_rate(), -5);
    EXPECT_EQ(t.online_secs(), 3725);
}

TEST(Qvp3Text, AnEmptyViewWithoutDataClearsTheField) {
    Tqvp3 p;
    std::fill(p.data(), p.data() + 94, uint8_t{0xAB});
    p.payload().login().set_name(std::string_view{});  // data() is null: caught by UBSan if copied
    EXPECT_EQ(p.payload().login().name(), "");
    // The last byte of the name field is zero too, so the whole field is cleared, not just its
    // first byte.
    EXPECT_EQ(p.data()[52], 0);
}

}  // namespace
