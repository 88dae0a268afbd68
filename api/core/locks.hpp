// The core's locks, their one order, and the cap on slow requests.
//
// A thread takes the core's locks only in this order, never an earlier one while it holds
// a later one (one it holds already it may take again: each is counted per thread):
//   1. upload lock      a whole request of a TQ_UPLOAD_LOCK row (workers.cc)
//   2. custom API lock  plug-in reloads and the plug-in paths containing "/modem/"
//   3. plug-in list     read around every use of the plug-in list, written by a reload
//   4. writer lock      around every handler that changes settings (TQ_WRITER_LOCK rows,
//                       however they are called) and every plug-in handler
// The writer lock comes last, so that a writer that only waits (WriterPause) lets go of it
// and takes it back whatever else it holds: a reload holds no writer lock while it waits
// for the plug-in list's readers, and a plug-in handler that pauses in a built-in holds
// nothing a writer waits for. (Keeping the writer lock through a pause inside a plug-in
// instead would hold every other change for the whole wait.) Taken after them all (under
// them nothing of another module is taken): the workers' slot and accept locks, the
// firmware image lock, the login throttle's lock, the WAN protocol word's lock, the
// session, zone and mtime locks.
//
// Test builds (TQ_LOCK_ORDER_CHECK) keep the locks each thread holds and abort, naming
// both, when one is taken out of this order; what ships keeps no such record. Every wait
// for one of them but the upload lock (one upload after the other) is bounded: past
// kWriterWaitMs the request answers kBusy.
#ifndef API_CORE_LOCKS_HPP
#define API_CORE_LOCKS_HPP

namespace core {

enum class CoreLock { upload, custom_api, plugin_list, writer };

// Slow requests (TQ_SLOW rows, plug-in paths) that may hold workers at once; the other
// workers stay free for the quick ones.
constexpr int kSlowRequestsMax = 6;

// How long a request waits for a core lock at most before it answers "busy": a holder that
// hangs (a plug-in's tool) must not gather every worker behind it.
constexpr int kWriterWaitMs = 20 * 1000;
// kWriterWaitMs; test builds take TQ_LOCK_WAIT_MS instead when it is set, so that a test of a
// holder that does not end is quick.
int lock_wait_ms();

// "code" (with "msg" "busy") of a slow request refused because the others hold their places,
// of a request that waited kWriterWaitMs for a core lock, and of one whose pause lost the
// writer lock.
constexpr int kBusy = -503;

// Takes one of the core's mutexes (upload, custom API) or the plug-in list for reading,
// waiting at most ms milliseconds (ms < 0: without a bound); false, nothing taken, when
// another thread held it all that time. Again when this thread holds it: one release per
// take.
bool lock_within(CoreLock lock, int ms);
void unlock(CoreLock lock);
// The plug-in list for writing (a reload), bounded as above. Never taken again while held.
bool plugin_list_write_within(int ms);
void plugin_list_write_unlock();

// The writer lock for the calling thread (again, when it already holds it: one release per
// take), waiting at most ms.
bool writer_lock_within(int ms);
void writer_unlock();
// True when the calling thread holds the writer lock.
bool writer_held();

// Lets go of the writer lock this thread holds for the object's life and takes it again
// (within kWriterWaitMs) at its end: for a writer that only waits (for the supplicant, a
// PPPoE session). Whatever it writes after the pause must be read again after it: others
// may have written meanwhile. When the lock could not be had back the request has lost it:
// the handler writes nothing more and the core answers kBusy (writer_lost()).
class WriterPause {
  public:
    WriterPause();
    ~WriterPause() { resume(); }
    // Ends the pause now; false when the lock was lost.
    bool resume();
    WriterPause(const WriterPause &) = delete;
    WriterPause &operator=(const WriterPause &) = delete;

  private:
    int depth_;
};

// True when a pause of this request could not take the writer lock back; cleared when the
// request's first writer take begins (begin_request).
bool writer_lost();
void begin_request();

// Holds the writer lock for a scope, waiting at most kWriterWaitMs: for a reader that now
// and then repairs an option, which it skips when held() is false. What it repairs must be
// read again inside the scope.
class WriterHold {
  public:
    WriterHold() : held_(writer_lock_within(lock_wait_ms())) {}
    ~WriterHold() {
        if (held_) writer_unlock();
    }
    bool held() const { return held_; }
    WriterHold(const WriterHold &) = delete;
    WriterHold &operator=(const WriterHold &) = delete;

  private:
    bool held_;
};

}  // namespace core

#endif
