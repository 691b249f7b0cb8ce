// The scan writer's copy of coded bits at any bit offset, across stuffed 0xFF bytes, with the
// word-wise path and the byte-wise one both taken: the bits that come out, unstuffed, are the
// bits that went in, and every 0xFF written is stuffed.

#include "picture/jpeg_scan_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

struct Stuffed {
    QByteArray bytes;               // as in a file: each 0xFF followed by a 0
    std::vector<uint64_t> position;  // the bit position of each data byte's first bit
};

Stuffed stuff(const std::vector<uint8_t>& data)
{
    Stuffed s;
    for (uint8_t byte : data) {
        s.position.push_back(static_cast<uint64_t>(s.bytes.size()) * 8);
        s.bytes.append(static_cast<char>(byte));
        if (byte == 0xFF)
            s.bytes.append('\0');
    }
    return s;
}

// The data bits of a written scan, failing on a 0xFF without its stuffed 0.
std::vector<int> unstuffedBits(const QByteArray& written)
{
    std::vector<int> bits;
    for (qsizetype i = 0; i < written.size(); ++i) {
        const auto byte = static_cast<uint8_t>(written[i]);
        if (byte == 0xFF) {
            EXPECT_TRUE(i + 1 < written.size() && written[i + 1] == '\0') << "at byte " << i;
            ++i;
        }
        for (int b = 7; b >= 0; --b)
            bits.push_back((byte >> b) & 1);
    }
    return bits;
}

TEST(JpegScanWriter, CopiesBitsAtAnyOffsetAcrossStuffedBytes)
{
    std::mt19937 random(7);
    // Runs of 0xFF among other bytes, so that stuffing falls inside and at the ends of words.
    std::vector<uint8_t> data(600);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = (i / 37) % 3 == 0 ? 0xFF : static_cast<uint8_t>(random() % 256);
    const Stuffed source = stuff(data);
    const auto bitAt = [&](uint64_t i) { return (data[static_cast<size_t>(i / 8)] >> (7 - i % 8)) & 1; };
    const auto positionOf = [&](uint64_t i) {
        return source.position[static_cast<size_t>(i / 8)] + i % 8;
    };

    const uint64_t total = data.size() * 8;
    for (int trial = 0; trial < 400; ++trial) {
        // Two runs, so that the second starts at whatever offset the first left.
        uint64_t ranges[2][2];
        for (auto& range : ranges) {
            uint64_t a = random() % (total - 1);
            uint64_t b = a + 1 + random() % std::min<uint64_t>(total - 1 - a, trial % 2 ? 30 : 2000);
            range[0] = a;
            range[1] = b;
        }
        QByteArray written;
        picture::JpegScanWriter writer(written);
        std::vector<int> expected;
        for (const auto& range : ranges) {
            writer.copy(reinterpret_cast<const uint8_t*>(source.bytes.constData()),
                        positionOf(range[0]), positionOf(range[1]));
            for (uint64_t i = range[0]; i < range[1]; ++i)
                expected.push_back(bitAt(i));
        }
        writer.finish();
        while (expected.size() % 8)
            expected.push_back(1);  // the padding
        ASSERT_EQ(unstuffedBits(written), expected)
            << "runs [" << ranges[0][0] << ", " << ranges[0][1] << ") and [" << ranges[1][0]
            << ", " << ranges[1][1] << ")";
    }
}

}  // namespace
