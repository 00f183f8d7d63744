#pragma once

#include <string>

namespace tuk_impl {
namespace rudp {

// First steps of every engine thread.
//
// Pins the calling thread to its CPU list; an empty list leaves it unpinned.
void PinEngineThread(const std::string& cpus);
// The idle sleeps of the manager, ack and data-copy threads are 1 and 10 microseconds; with
// the default timer slack of 50 microseconds each would last far longer.
void MinimiseTimerSlack();

}  // namespace rudp
}  // namespace tuk_impl
