// SPDX-License-Identifier: GPL-2.0-or-later
// Held output and the play loop's wait on the other wires the door speaks: a
// telnet socket, and standard I/O on pipes and on a pseudo-terminal (a plain
// socket: door_link_test.cpp). POSIX only: on Windows a write to a pipe waits
// until it is read, so nothing is ever held there.
#include <gtest/gtest.h>
#include <poll.h>

#include <optional>
#include <string>
#include <thread>

#include "door/door.h"
#include "door/door_link_fixture.h"
#include "door/drop_file.h"
#include "platform/platform.h"
#include "support/socket_probe.h"
#include "support/stdio_probe.h"
#include "support/test_support.h"

namespace {

enum class Wire { Telnet, Pipes, Terminal };

struct WireCase {
    const char* name;
    Wire wire;
};

class DoorWire : public ::testing::TestWithParam<WireCase> {
protected:
    void SetUp() override {
        door_reset();
        if (wire() == Wire::Telnet) {
            link_ = loopback_open();
            dir_.write("DOOR32.SYS", drop(std::to_string(link_->door_fd), "Ada"));  // line 1 says telnet
        } else {
            stdio_.emplace(wire() == Wire::Terminal);
            dir_.write("DOOR32.SYS", drop("-1", "Ada"));
        }
        ASSERT_EQ(door_open(dir_.path().c_str()), 1);
    }
    void TearDown() override {
        door_reset();
        stdio_.reset();
        if (link_) loopback_close(&*link_);
    }

public:
    Wire wire() const { return GetParam().wire; }

    // Types bytes and waits, in real time, until the door's side can read them: a
    // pseudo-terminal and the loopback pass them on asynchronously, while fake
    // time stands still.
    void caller_types(const std::string& bytes) {
        if (link_) peer_write(link_->peer_fd, bytes);
        else stdio_->write(bytes);
        pollfd p{link_ ? link_->door_fd : 0, POLLIN, 0};
        poll(&p, 1, 2000);
    }
    // Everything the door sent, until size bytes have come.
    std::string caller_reads(size_t size) {
        if (!link_) return stdio_->read_size(size);
        std::string got;
        while (got.size() < size && socket_receive(link_->peer_fd, &got, 5000) > 0) {
        }
        return got;
    }
    // Pumps held output until the caller, reading on a thread of its own, has it all.
    void send_held_output(size_t caller_gets, std::string* received) {
        std::thread reader([&] { *received = caller_reads(caller_gets); });
        while (door_unsent() > 0 && door_pump() == 1) door_wait(plat_counter() + plat_counter_frequency() / 100);
        reader.join();
    }
    // What the caller receives for these bytes: telnet doubles 0xFF.
    std::string on_the_wire(const std::string& sent) const {
        if (wire() != Wire::Telnet) return sent;
        std::string doubled;
        for (char ch : sent) doubled += ch == '\xFF' ? std::string("\xFF\xFF") : std::string(1, ch);
        return doubled;
    }

    TempDir dir_;
    std::optional<Loopback> link_;
    std::optional<StdioPipes> stdio_;
};

// During a game the door never waits for the caller: what the wire cannot take is
// held and goes out, in order, as the caller reads.
TEST_P(DoorWire, WithoutWaitingHeldOutputGoesOutInOrderAsTheCallerReads) {
    std::string data(4u << 20, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 13 + i / 4093);
    const std::string expected = on_the_wire(data);
    door_set_waiting(0);
    FakeClock clock;  // nothing here may wait: a wait would move fake time
    for (size_t at = 0; at < data.size(); at += 1 << 16) ASSERT_EQ(door_send(data.data() + at, 1 << 16), 1);
    EXPECT_EQ(clock.now_ms(), 0u);
    EXPECT_GT(door_unsent(), 0u) << "the wire took everything at once: nothing was held";

    std::string received;
    send_held_output(expected.size(), &received);
    EXPECT_EQ(received.size(), expected.size());
    EXPECT_TRUE(received == expected);
    EXPECT_EQ(door_connected(), 1);
}

struct Typing {
    DoorWire* test;
    uint64_t at_us;
    bool typed = false;
};

void type_at(uint64_t now_us, void* ctx) {
    auto* t = static_cast<Typing*>(ctx);
    if (t->typed || now_us < t->at_us) return;
    t->test->caller_types("k");
    t->typed = true;
}

// The loop's sleep: over at the deadline, or as soon as the caller's byte arrives,
// with or without output held.
TEST_P(DoorWire, WaitEndsAtTheDeadlineOrWhenInputArrives) {
    struct Case {
        const char* name;
        uint64_t input_at_us;  // 0: none
        bool output_held;
        int result;
        uint64_t ends_at_us;
    };
    const Case cases[] = {
        {"nothing comes: the deadline", 0, false, 0, 16667},
        {"a key 5 ms in", 5000, false, 1, 5000},
        {"a key 5 ms in while output waits", 5000, true, 1, 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A socket's kernel and a terminal's line discipline keep moving held bytes
        // on in real time, so room may come first there; a pipe nobody reads stays full.
        if (c.output_held && wire() != Wire::Pipes) continue;
        FakeClock clock;
        std::string backlog(1u << 20, 'b');
        if (c.output_held) {
            door_set_waiting(0);
            ASSERT_EQ(door_send(backlog.data(), backlog.size()), 1);
        }
        Typing typing{this, c.input_at_us ? c.input_at_us : UINT64_MAX};
        expect_frame_wait(type_at, &typing, c.result, c.ends_at_us);
        if (c.result) {
            std::string got;
            char buf[8];
            for (int n, tries = 0; got.empty() && tries < 100 && (n = door_recv(buf, sizeof buf, 20)) >= 0; ++tries)
                got.append(buf, static_cast<size_t>(n));
            EXPECT_EQ(got, "k");
        }
        if (c.output_held) {
            std::string received;
            send_held_output(backlog.size(), &received);
            EXPECT_TRUE(received == backlog);
            door_set_waiting(1);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DoorWire,
                         ::testing::Values(WireCase{"TelnetSocket", Wire::Telnet}, WireCase{"Pipes", Wire::Pipes},
                                           WireCase{"PseudoTerminal", Wire::Terminal}),
                         [](const auto& c) { return std::string(c.param.name); });

}  // namespace
