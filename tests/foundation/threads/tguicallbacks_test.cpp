#include "foundation/threads/tguicallbacks.h"

#include "foundation/text/bstring.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace Tr {
namespace {

struct Message {
    int size = 0;
    int code = 0;
    int values[4] = {};
    std::string text;
};

// The oldest waiting message as the reader sees it; the caller knows one is waiting.
Message oldest(TGUICallbacks& q) {
    const int32_t* p = q.readMessage();
    Message m;
    if (p == nullptr) {
        ADD_FAILURE() << "no message";
        return m;
    }
    m.size = p[-1];
    m.code = p[0];
    for (int i = 0; i < 4; ++i) {
        m.values[i] = p[1 + i];
    }
    m.text = reinterpret_cast<const char*>(p + 5);
    return m;
}

TEST(TGUICallbacks, AFreshQueueHasNothingToRead) {
    TGUICallbacks q;
    EXPECT_EQ(q.readMessage(), nullptr);
    EXPECT_FALSE(q.removeReadMessage());
    EXPECT_EQ(q.getReadMessageCount(), 0);
    EXPECT_EQ(q.getDroppedCount(), 0);
}

TEST(TGUICallbacks, EachFormWritesItsRecord) {
    const std::string long12000(12000, 'x');
    const BString abc("abc");
    struct Row {
        const char* name;
        std::function<bool(TGUICallbacks&)> write;
        int size;
        int code;
        int values[4];
        std::string text;
    };
    const Row rows[] = {
        {"code only", [](TGUICallbacks& q) { return q.enqueue(7); }, 28, 7, {0, 0, 0, 0}, ""},
        {"four values",
         [](TGUICallbacks& q) { return q.enqueue(1, 2, 3, 4, 5); },
         28,
         1,
         {2, 3, 4, 5},
         ""},
        {"text abc",
         [](TGUICallbacks& q) { return q.enqueue(1, 2, 3, 4, 5, "abc", 3); },
         32,
         1,
         {2, 3, 4, 5},
         "abc"},
        {"one byte",
         [](TGUICallbacks& q) { return q.enqueue(1, 0, 0, 0, 0, "a", 1); },
         32,
         1,
         {0, 0, 0, 0},
         "a"},
        {"four bytes",
         [](TGUICallbacks& q) { return q.enqueue(1, 0, 0, 0, 0, "abcd", 4); },
         36,
         1,
         {0, 0, 0, 0},
         "abcd"},
        {"part of a text",
         [](TGUICallbacks& q) { return q.enqueue(1, 9, 8, 7, "abcdef", 2); },
         32,
         1,
         {9, 8, 7, 0},
         "ab"},
        {"negative length",
         [](TGUICallbacks& q) { return q.enqueue(1, 0, 0, 0, 0, "abc", -4); },
         28,
         1,
         {0, 0, 0, 0},
         ""},
        {"null text",
         [](TGUICallbacks& q) { return q.enqueue(1, 0, 0, 0, 0, nullptr, 50); },
         28,
         1,
         {0, 0, 0, 0},
         ""},
        {"10000 bytes",
         [&](TGUICallbacks& q) { return q.enqueue(3, 0, 0, 0, 0, long12000.c_str(), 10000); },
         10032,
         3,
         {0, 0, 0, 0},
         long12000.substr(0, 10000)},
        {"12000 bytes cut",
         [&](TGUICallbacks& q) { return q.enqueue(3, 0, 0, 0, 0, long12000.c_str(), 12000); },
         10032,
         3,
         {0, 0, 0, 0},
         long12000.substr(0, 10000)},
        {"string, one value",
         [&](TGUICallbacks& q) { return q.enqueue(4, 1, abc); },
         32,
         4,
         {1, 0, 0, 0},
         "abc"},
        {"string, two values",
         [&](TGUICallbacks& q) { return q.enqueue(4, 1, 2, abc); },
         32,
         4,
         {1, 2, 0, 0},
         "abc"},
        {"string, three values",
         [&](TGUICallbacks& q) { return q.enqueue(4, 1, 2, 3, abc); },
         32,
         4,
         {1, 2, 3, 0},
         "abc"},
        {"string, four values",
         [&](TGUICallbacks& q) { return q.enqueue(4, 1, 2, 3, 4, abc); },
         32,
         4,
         {1, 2, 3, 4},
         "abc"},
        {"empty string",
         [&](TGUICallbacks& q) { return q.enqueue(4, 1, BString()); },
         28,
         4,
         {1, 0, 0, 0},
         ""},
        {"C text, three values",
         [](TGUICallbacks& q) { return q.enqueue(5, 1, 2, 3, "hello"); },
         36,
         5,
         {1, 2, 3, 0},
         "hello"},
        {"C text, four values",
         [](TGUICallbacks& q) { return q.enqueue(5, 1, 2, 3, 4, "hello"); },
         36,
         5,
         {1, 2, 3, 4},
         "hello"},
        {"null C text",
         [](TGUICallbacks& q) {
             return q.enqueue(5, 1, 2, 3, 4, static_cast<const char*>(nullptr));
         },
         28,
         5,
         {1, 2, 3, 4},
         ""},
    };
    for (const Row& row : rows) {
        TGUICallbacks q;
        ASSERT_TRUE(row.write(q)) << row.name;
        EXPECT_EQ(q.getReadMessageCount(), 1) << row.name;
        const Message m = oldest(q);
        EXPECT_EQ(m.size, row.size) << row.name;
        EXPECT_EQ(m.code, row.code) << row.name;
        EXPECT_EQ(std::vector<int>(m.values, m.values + 4),
                  std::vector<int>(row.values, row.values + 4))
            << row.name;
        EXPECT_EQ(m.text, row.text) << row.name;
        EXPECT_EQ(q.getReadMessageCount(), 1) << row.name << ": reading does not remove";
        EXPECT_TRUE(q.removeReadMessage()) << row.name;
        EXPECT_EQ(q.getReadMessageCount(), 0) << row.name;
        EXPECT_EQ(q.readMessage(), nullptr) << row.name;
    }
}

TEST(TGUICallbacks, MidiBytesArriveAsHexText) {
    std::vector<unsigned char> many(4000);
    for (size_t i = 0; i < many.size(); ++i) {
        many[i] = static_cast<unsigned char>(i);
    }
    std::string manyText;
    for (int i = 0; i < 3333; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X ", i & 0xFF);
        manyText += hex;
    }
    manyText.pop_back();
    const unsigned char noteOn[] = {0x90, 0x3C, 0x7F};
    const unsigned char one[] = {0x0A};
    struct Row {
        const char* name;
        const unsigned char* bytes;
        int count;
        int size;
        std::string text;
    };
    const Row rows[] = {
        {"note on", noteOn, 3, 40, "90 3C 7F"},
        {"one byte", one, 1, 32, "0A"},
        {"none", noteOn, 0, 28, ""},
        {"negative count", noteOn, -3, 28, ""},
        {"null bytes", nullptr, 3, 28, ""},
        {"4000 bytes cut to 3333", many.data(), 4000, (3 * 3333 + 31) & ~3, manyText},
    };
    for (const Row& row : rows) {
        TGUICallbacks q;
        ASSERT_TRUE(q.enqueueMidi(9, row.bytes, row.count, 1, 2, 3, 4)) << row.name;
        const Message m = oldest(q);
        EXPECT_EQ(m.size, row.size) << row.name;
        EXPECT_EQ(m.code, 9) << row.name;
        EXPECT_EQ(std::vector<int>(m.values, m.values + 4), (std::vector<int>{1, 2, 3, 4}))
            << row.name;
        EXPECT_EQ(m.text, row.text) << row.name;
    }
}

TEST(TGUICallbacks, RecordsStartOnEightByteBoundaries) {
    TGUICallbacks q;
    const int lengths[] = {0, 1, 3, 4, 5, 11, 12, 100};
    for (int n : lengths) {
        ASSERT_TRUE(q.enqueue(n, 0, 0, 0, 0,
                              "0123456789abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuv"
                              "wxyz0123456789abcdefghijklmnopqrstuvwxyz",
                              n));
    }
    const int32_t* previous = nullptr;
    int previousSize = 0;
    for (int n : lengths) {
        const int32_t* p = q.readMessage();
        ASSERT_NE(p, nullptr);
        const int32_t* rec = p - 1;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(rec) % 8, 0u) << "length " << n;
        if (previous != nullptr) {
            EXPECT_EQ((rec - previous) * 4, (previousSize + 7) & ~7) << "length " << n;
        }
        EXPECT_EQ(p[0], n);
        previous = rec;
        previousSize = rec[0];
        q.removeReadMessage();
    }
}

// getWriteAddress(0) is the write position itself; a size that does not fit gives the start.
// Writes records of `space` bytes (a text of space - 32 bytes) until fewer than `leave` + space
// bytes are left before the end of the ring; returns how many were written.
int fillTowardsTheEnd(TGUICallbacks& q, int space, int leave) {
    const std::string text(space - 32, 't');
    int written = 0;
    for (;;) {
        char* at = static_cast<char*>(q.getWriteAddress(0, nullptr));
        char* base = static_cast<char*>(q.getWriteAddress(TGUICallbacks::kCapacity, nullptr));
        const int left = TGUICallbacks::kCapacity - static_cast<int>(at - base);
        if (left < leave + space) {
            return written;
        }
        EXPECT_TRUE(q.enqueue(written, 0, 0, 0, 0, text.c_str(), static_cast<int>(text.size())));
        ++written;
        // Keep the reader just behind, so there is room at the start again.
        if (q.getReadMessageCount() > 4) {
            q.removeReadMessage();
        }
    }
}

TEST(TGUICallbacks, AtTheEndOfTheRingRecordsContinueAtTheStartInOrder) {
    struct Row {
        int leave;  // bytes left at the end when the wrapping record comes
        bool marker;
    };
    const Row rows[] = {{16, true}, {8, true}, {0, false}};
    for (const Row& row : rows) {
        TGUICallbacks q;
        int written = fillTowardsTheEnd(q, 64, row.leave + 32);
        char* base = static_cast<char*>(q.getWriteAddress(TGUICallbacks::kCapacity, nullptr));
        char* at = static_cast<char*>(q.getWriteAddress(0, nullptr));
        const int left = TGUICallbacks::kCapacity - static_cast<int>(at - base);
        // Bring the rest down to `leave` bytes with one smaller record.
        if (left > row.leave) {
            const int filler = left - row.leave;
            ASSERT_GE(filler, 32) << "leave " << row.leave;
            const std::string text(filler - 32, 'f');
            ASSERT_TRUE(
                q.enqueue(written++, 0, 0, 0, 0, text.c_str(), static_cast<int>(text.size())));
        }
        at = static_cast<char*>(q.getWriteAddress(0, nullptr));
        ASSERT_EQ(TGUICallbacks::kCapacity - (at - base), row.leave) << "leave " << row.leave;

        const std::string wrapped(40, 'w');
        ASSERT_TRUE(q.enqueue(1000, 1, 2, 3, 4, wrapped.c_str(), 40)) << "leave " << row.leave;
        if (row.marker) {
            int32_t marker = 0;
            std::memcpy(&marker, at, sizeof marker);
            EXPECT_EQ(marker, TGUICallbacks::kWrapMarker) << "leave " << row.leave;
        }
        ASSERT_TRUE(q.enqueue(1001)) << "leave " << row.leave;

        // Everything still waiting comes out in writing order, across the wrap.
        std::vector<int> codes;
        const int32_t* first = nullptr;
        while (q.getReadMessageCount() > 0) {
            const Message m = oldest(q);
            if (m.code == 1000) {
                first = q.readMessage();
                EXPECT_EQ(m.text, wrapped) << "leave " << row.leave;
            }
            codes.push_back(m.code);
            q.removeReadMessage();
        }
        ASSERT_GE(codes.size(), 2u);
        for (size_t i = 1; i + 2 < codes.size(); ++i) {
            EXPECT_EQ(codes[i], codes[i - 1] + 1) << "leave " << row.leave;
        }
        EXPECT_EQ(codes[codes.size() - 2], 1000) << "leave " << row.leave;
        EXPECT_EQ(codes.back(), 1001) << "leave " << row.leave;
        EXPECT_EQ(reinterpret_cast<const char*>(first - 1), base) << "leave " << row.leave;
    }
}

TEST(TGUICallbacks, AFullRingDropsTheNewMessageAndKeepsTheWaitingOnes) {
    TGUICallbacks q;
    const std::string text(100, 'a');
    int accepted = 0;
    while (q.enqueue(accepted, accepted, 0, 0, 0, text.c_str(), 100)) {
        ++accepted;
    }
    EXPECT_EQ(q.getDroppedCount(), 1);
    // Each record takes 136 bytes: the last 88 bytes of the ring stay free for smaller ones.
    EXPECT_EQ(accepted, TGUICallbacks::kCapacity / 136);
    EXPECT_TRUE(q.enqueue(-1));
    EXPECT_TRUE(q.enqueue(-2));
    EXPECT_FALSE(q.enqueue(-3));
    EXPECT_FALSE(
        q.enqueueMidi(-4, reinterpret_cast<const unsigned char*>("abcdefghijkl"), 12, 0, 0, 0, 0));
    EXPECT_EQ(q.getDroppedCount(), 3);
    EXPECT_EQ(q.getReadMessageCount(), accepted + 2);

    // Reading frees room at the start: the next messages wrap around and all keep their text.
    for (int i = 0; i < 10; ++i) {
        const Message m = oldest(q);
        EXPECT_EQ(m.code, i);
        q.removeReadMessage();
    }
    int more = 0;
    while (q.enqueue(accepted + more, 0, 0, 0, 0, text.c_str(), 100)) {
        ++more;
    }
    EXPECT_GE(more, 9);
    std::vector<int> expected;
    for (int i = 10; i < accepted; ++i) {
        expected.push_back(i);
    }
    expected.push_back(-1);
    expected.push_back(-2);
    for (int i = accepted; i < accepted + more; ++i) {
        expected.push_back(i);
    }
    std::vector<int> codes;
    while (q.getReadMessageCount() > 0) {
        const Message m = oldest(q);
        codes.push_back(m.code);
        EXPECT_EQ(m.text, m.code >= 0 ? text : std::string()) << "code " << m.code;
        ASSERT_TRUE(q.removeReadMessage());
    }
    EXPECT_EQ(codes, expected);
    EXPECT_EQ(q.getReadMessageCount(), 0);
}

TEST(TGUICallbacks, ClearDropsTheWaitingMessagesAndLaterOnesReadNormally) {
    TGUICallbacks q;
    for (int i = 0; i < 5; ++i) {
        q.enqueue(i, 0, 0, 0, 0, "abc");
    }
    q.clear();
    EXPECT_EQ(q.getReadMessageCount(), 0);
    EXPECT_EQ(q.readMessage(), nullptr);
    EXPECT_FALSE(q.removeReadMessage());
    q.enqueue(42, 1, 2, 3, 4, "after");
    const Message m = oldest(q);
    EXPECT_EQ(m.code, 42);
    EXPECT_EQ(m.text, "after");
}

// What writer w puts into its message number i: code w, value 1 i, values 2..4 derived, and a
// text whose length and bytes come from both, so a torn or overwritten record shows.
std::string textFor(int w, int i) {
    const int length = (i * 7 + w * 13) % 300;
    return std::string(static_cast<size_t>(length), static_cast<char>('a' + (i + w) % 26));
}

bool intact(const Message& m, int w, int i) {
    return m.code == w && m.values[0] == i && m.values[1] == i * 3 && m.values[2] == -i &&
           m.values[3] == w * 1000 && m.text == textFor(w, i);
}

Message take(TGUICallbacks& q) {
    Message m = oldest(q);
    q.removeReadMessage();
    return m;
}

TEST(TGUICallbacks, FourWritersAndOneReaderKeepEachWritersRecordsIntactAndInOrder) {
    constexpr int kWriters = 4;
    constexpr int kEach = 20000;  // about 30 trips round the ring
    TGUICallbacks q;
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&q, w] {
            for (int i = 0; i < kEach; ++i) {
                const std::string text = textFor(w, i);
                // A full ring refuses the message; this writer offers it again until it fits.
                while (!q.enqueue(w, i, i * 3, -i, w * 1000, text.c_str(),
                                  static_cast<int>(text.size()))) {
                    std::this_thread::yield();
                }
            }
        });
    }
    std::vector<int> next(kWriters, 0);
    int received = 0;
    int faults = 0;
    while (received < kWriters * kEach && faults < 10) {
        if (q.getReadMessageCount() == 0) {
            std::this_thread::yield();
            continue;
        }
        const Message m = take(q);
        const int w = m.code;
        if (w < 0 || w >= kWriters || !intact(m, w, next[w])) {
            ADD_FAILURE() << "record " << received << ": code " << m.code << " value "
                          << m.values[0] << " size " << m.size;
            ++faults;
            continue;
        }
        ++next[w];
        ++received;
    }
    for (auto& t : writers) {
        t.join();
    }
    EXPECT_EQ(next, std::vector<int>(kWriters, kEach));
    EXPECT_EQ(q.getReadMessageCount(), 0);
}

TEST(TGUICallbacks, ClearIsSafeAgainstAWriter) {
    constexpr int kEach = 20000;
    TGUICallbacks q;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < kEach; ++i) {
            const std::string text = textFor(1, i);
            q.enqueue(1, i, i * 3, -i, 1000, text.c_str(), static_cast<int>(text.size()));
        }
        done = true;
    });
    // Whatever survives the clears comes out whole and in writing order.
    int last = -1;
    int round = 0;
    while (!done || q.getReadMessageCount() > 0) {
        if (++round % 50 == 0) {
            q.clear();
            continue;
        }
        if (q.getReadMessageCount() == 0) {
            std::this_thread::yield();
            continue;
        }
        const Message m = take(q);
        ASSERT_GT(m.values[0], last);
        ASSERT_TRUE(intact(m, 1, m.values[0])) << "value " << m.values[0];
        last = m.values[0];
    }
    writer.join();
}

}  // namespace
}  // namespace Tr
