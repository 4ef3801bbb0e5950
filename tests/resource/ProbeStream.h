/*
 * Wraps a DataStream so that a test can watch and steer the traffic reaching it. Read logs its
 * offset, counts itself and signals mEntered before it waits at the gate or checks the failing
 * range, and only then forwards to the inner stream; Write can be refused by a flag. The switches
 * and counters are atomics and the offset log has its own lock, so one thread may set or inspect
 * them while another reads.
 */
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "GameEngine/core/Event.h"
#include "GameEngine/stream/DataStream.h"

// A test stream over another that counts and logs reads, can hold them at a gate, can fail reads touching a
// chosen range, and reports whatever device classes a test wants.
class ProbeStream final : public DataStream {
public:
    ProbeStream(const Ptr<DataStream>& inner, int32_t deviceClass, int32_t innerDeviceClass = eDataStreamDevice_Unknown)
        : DataStream(inner->GetResourceAddress()), mpInner(inner), mDeviceClass(deviceClass),
          mInnerDeviceClass(innerDeviceClass) {}

    static Ptr<DataStream> Make(const Ptr<DataStream>& inner, int32_t deviceClass,
                                int32_t innerDeviceClass = eDataStreamDevice_Unknown) {
        return Ptr<DataStream>(new ProbeStream(inner, deviceClass, innerDeviceClass));
    }
    // The cast is unchecked, so the stream must have come from Make.
    static ProbeStream& Of(const Ptr<DataStream>& stream) { return *static_cast<ProbeStream*>(stream.Get()); }

    bool Read(DataStreamOp& op) override {
        {
            std::lock_guard<std::mutex> hold(mLogLock);
            mReadOffsets.push_back(op.mOffset);
        }
        mReads.fetch_add(1, std::memory_order_acq_rel);
        mEntered.Set();
        if (mbGated.load(std::memory_order_acquire)) mGate.Wait();
        op.mTransferred = 0;
        // The read covers [mOffset, end) and fails on any overlap with [mFailStart, mFailEnd).
        // After FailReadsIn(4000, 4001), 5000 bytes at 0 fail, since 0 < 4001 and 5000 > 4000. The
        // initial 0 and 0 fail nothing, as no unsigned offset is below 0.
        const uint64_t end = op.mOffset + op.mSize;
        if (op.mOffset < mFailEnd.load() && end > mFailStart.load()) return false;
        return mpInner->Read(op);
    }
    bool Write(DataStreamOp& op) override {
        mWrites.fetch_add(1, std::memory_order_acq_rel);
        if (mbFailWrites.load(std::memory_order_acquire)) {
            op.mTransferred = 0;
            return false;
        }
        return mpInner->Write(op);
    }
    bool GetInfo(DataStreamInfo& info) override {
        // The inner stream fills the record first; set before this call, the two classes could be
        // overwritten.
        mpInner->GetInfo(info);
        info.mDeviceClass = mDeviceClass;
        info.mInnerDeviceClass = mInnerDeviceClass;
        return true;
    }

    // Reads wait at the gate until it opens.
    void CloseGate() {
        // Reset comes before the flag, so a read that sees mbGated does not pass on a signal left
        // from earlier.
        mGate.Reset();
        mbGated.store(true, std::memory_order_release);
    }
    void OpenGate() {
        mbGated.store(false, std::memory_order_release);
        mGate.Set();
    }
    void FailReadsIn(uint64_t start, uint64_t end) {
        mFailStart.store(start);
        mFailEnd.store(end);
    }
    std::vector<uint64_t> ReadOffsets() {
        std::lock_guard<std::mutex> hold(mLogLock);
        return mReadOffsets;
    }

    Ptr<DataStream> mpInner;
    int32_t mDeviceClass;
    int32_t mInnerDeviceClass;
    std::atomic<int32_t> mReads{0};
    std::atomic<int32_t> mWrites{0};
    std::atomic<bool> mbFailWrites{false};
    Event mEntered{false}; // set by every read
    Event mGate{false};
    std::atomic<bool> mbGated{false};
    std::atomic<uint64_t> mFailStart{0};
    std::atomic<uint64_t> mFailEnd{0};
    std::mutex mLogLock;
    std::vector<uint64_t> mReadOffsets;
};
