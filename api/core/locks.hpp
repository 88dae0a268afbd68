// The writer lock and the cap on slow requests, and the one order of the core's locks.
//
// A worker takes the core's locks only in this order, never an earlier one while it holds
// a later one:
//   1. writer lock      around every handler that changes settings (TQ_WRITER_LOCK) and every
//                       plug-in handler; the handlers of TQ_UPLOAD_LOCK rows never take it
//   2. upload lock      a whole "/firmware/upload" request (workers.cc)
//   3. custom API lock  plug-in reloads and plug-in paths containing "/modem/"
//   4. plug-in list     read around every use of the plug-in list, written by a reload
// Taken last (under them nothing of another module is taken): the workers' slot and
// accept locks, the firmware image lock, the login throttle's lock, the WAN protocol
// word's lock, the session and mtime locks.
#ifndef API_CORE_LOCKS_HPP
#define API_CORE_LOCKS_HPP

namespace core {

// Slow requests (TQ_SLOW rows, plug-in paths) that may hold workers at once; the other
// workers stay free for the quick ones.
constexpr int kSlowRequestsMax = 6;

// Takes the writer lock for the calling thread (again, when it already holds it: one
// release per take).
void writer_lock();
void writer_unlock();
// As writer_lock, waiting at most ms milliseconds; false (nothing taken) when another
// thread held it all that time. A request waits this long at most before it answers
// "busy": a writer that hangs (a plug-in's tool) must not gather every worker behind it.
bool writer_lock_within(int ms);
constexpr int kWriterWaitMs = 20 * 1000;

// Lets go of the writer lock this thread holds for the object's life and takes it again
// at its end: for a writer that only waits (for the supplicant, a PPPoE session). Whatever
// it writes after the pause must be read again after it: others may have written meanwhile.
class WriterPause {
  public:
    WriterPause();
    ~WriterPause();
    WriterPause(const WriterPause &) = delete;
    WriterPause &operator=(const WriterPause &) = delete;

  private:
    int depth_;
};

// Holds the writer lock for a scope: for a reader that now and then repairs an option.
// What it repairs must be read again inside the scope.
class WriterHold {
  public:
    WriterHold() { writer_lock(); }
    ~WriterHold() { writer_unlock(); }
    WriterHold(const WriterHold &) = delete;
    WriterHold &operator=(const WriterHold &) = delete;
};

}  // namespace core

#endif
