// The door link opened on a fresh loopback pair, for the link tests.
#pragma once

#include <gtest/gtest.h>

#include "door/door.h"
#include "support/socket_probe.h"
#include "support/test_support.h"

class DoorLink : public ::testing::Test {
protected:
    void SetUp() override {
        door_reset();
        link_ = loopback_open();
        ASSERT_TRUE(door_open_on_socket(link_.door_fd, dir_.path()));
    }
    void TearDown() override {
        door_reset();
        loopback_close(&link_);
    }
    // Bytes that wait unread on the door's end of the connection.
    int unread_at_door() { return socket_unread(link_.door_fd); }

    TempDir dir_;
    Loopback link_;
};
