// A program the tests start and talk to while it runs (corvane-host as a
// server, QEMU, GDB): its standard output and error collected, a line waited
// for, a signal sent, and its end awaited within a bound, after which it is
// killed. No shell stands between the test and the program.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

class ChildProcess {
public:
    // `errorsIntoOutput`: standard error goes where standard output goes, so
    // that what the program writes to either stays in order. `withInput`: its
    // standard input is ours to write (else it reads /dev/null).
    explicit ChildProcess(const std::vector<std::string>& argv, bool errorsIntoOutput = false,
                          bool withInput = false);
    ~ChildProcess(); // kills the program if it still runs
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return pid_ > 0; }
    // Collects output until a line of standard error (or output) holds
    // `text`, or `limitMs` pass; the line, or empty.
    std::string AwaitErrorLine(const std::string& text, unsigned limitMs) {
        return AwaitLine(err_, text, limitMs);
    }
    std::string AwaitOutputLine(const std::string& text, unsigned limitMs) {
        return AwaitLine(out_, text, limitMs);
    }
    // The same for `text` at byte `from` of standard output or later.
    std::string AwaitOutputLineAfter(size_t from, const std::string& text, unsigned limitMs) {
        return AwaitLine(out_, text, limitMs, from);
    }
    // Writes to its standard input (when the program was started with it).
    bool Write(const std::string& text);
    void Signal(int signal);
    // Closes our end of its standard output, as a pager that quit: its next
    // write there fails (EPIPE, or SIGPIPE if it does not ignore it).
    void CloseOutput();
    // Waits for the program to end, killing it after `limitMs`; its exit
    // status, or -1 when it did not exit by itself.
    int Finish(unsigned limitMs);
    // The most memory the program held at once, once it finished.
    long MaxResidentKb() const { return maxResidentKb_; }
    // The memory the program holds now (its resident set), or -1 when it
    // cannot be read (the program ended).
    long ResidentKb() const;
    // Takes in what the program wrote so far, without waiting, so that a
    // program that writes much never blocks on a full pipe.
    void Drain();

    const std::string& Out() const { return out_; }
    const std::string& Err() const { return err_; }
    bool TimedOut() const { return timedOut_; }

private:
    // Reads what is there within `waitMs`; false once both streams closed.
    bool Collect(int waitMs);
    std::string AwaitLine(const std::string& collected, const std::string& text, unsigned limitMs,
                          size_t from = 0);

    pid_t pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    int inFd_ = -1;
    std::string out_;
    std::string err_;
    bool timedOut_ = false;
    int status_ = -1;
    bool reaped_ = false;
    long maxResidentKb_ = 0;
};
