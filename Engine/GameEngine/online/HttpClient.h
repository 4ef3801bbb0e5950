#pragma once

#include <atomic>
#include <cstdint>

// The single HTTP client service: its life and the accounting of requests in flight (Http_Curl moves the
// bytes). Start makes the service, Shutdown refuses new requests, waits (polling every 100 ms) until the requests
// in flight (script requests and file transfers alike, which abort at their next progress report) have
// ended, and ends the service. While shutting down, or while no service exists, requests
// are refused.
//
// Thread-safe: requests begin and end on any thread; Start and Shutdown run on the main thread.
class HttpClient {
public:
    static constexpr uint32_t kShutdownPollMs = 100;

    // Makes the service when none exists and clears its shutting-down flag.
    static void Start();
    static void Shutdown();
    static bool Exists();
    // Read by transfers in flight on other threads.
    static bool IsShuttingDown();

    // Counts a request in; false (nothing counted) while shutting down or without a service.
    static bool BeginRequest();
    // Counts a request begun with BeginRequest out.
    static void EndRequest();
    static int32_t ActiveRequests();
};
