/*
 * Runs the program once with its standard input and output on two named pipes, and pumps both from
 * a single thread by overlapped transfers until the output ends, the output grows too large or the
 * deadline passes. MakePipe creates each pipe, Start hands the program its ends and closes them
 * here, and a Transfer holds the state of one read or write. RunCgiProgram may keep one read and
 * one write in flight together, so neither side blocks the other when a pipe is full. Before it
 * returns, transfers still in flight are cancelled, because they use its local buffers.
 */
#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

#include "gateway/cgi_process.h"
#include "os/codepage.h"
#include "os/handles_win32.h"
#include "os/process_start.h"
#include "os/process_start_win32.h"
#include "os/request_variables.h"

namespace {

// Numbers the pipes within this process; with the process id in the name, runs going on at the
// same time get different pipes.
std::atomic<unsigned> g_pipeCount{0};

// One end of a pipe for the program and the gateway's overlapped end.
bool MakePipe(bool programReads, FileHandle& ours, FileHandle& theirs) {
    const std::wstring name = L"\\\\.\\pipe\\tunlet-serve-" +
                              std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(g_pipeCount.fetch_add(1));
    // The direction is seen from the gateway, which owns the server end: what the program reads is
    // outbound here.
    const DWORD direction = programReads ? PIPE_ACCESS_OUTBOUND : PIPE_ACCESS_INBOUND;
    // The first-instance flag makes creation fail if the name already exists, rather than joining
    // another pipe. Only one instance is allowed, and the CreateFileW below takes it, so no
    // ConnectNamedPipe is needed.
    ours.Reset(CreateNamedPipeW(
        name.c_str(), direction | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 65536, 65536, 0, nullptr));
    if (!ours.Valid())
        return false;
    // Not inheritable: the start makes it so for the one program it is for (StartWithStreams).
    theirs.Reset(CreateFileW(name.c_str(), programReads ? GENERIC_READ : GENERIC_WRITE, 0, nullptr,
                             OPEN_EXISTING, 0, nullptr));
    return theirs.Valid();
}

// Starts the program; its ends of the pipes are closed here once it has them.
bool Start(const std::wstring& program, const std::wstring& folder,
           const std::vector<std::wstring>& words, const std::wstring& environment,
           FileHandle& input, FileHandle& output, KernelHandle& process) {
    FileHandle nowhere(CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, 0, nullptr));
    StartStreams streams;
    streams.input = input.Get();
    streams.output = output.Get();
    streams.error = nowhere.Valid() ? nowhere.Get() : output.Get();
    bool started = false;
    // Under load the system now and then refuses a start for a passing shortage: once more.
    for (int attempt = 0; attempt < 2 && !started; ++attempt) {
        int error = 0;
        started =
            StartWithStreams(program, words, environment, folder, streams, error, process) == 0;
        // A missing program will not appear on a second try, so this error ends the loop at once.
        if (!started && error == ERROR_FILE_NOT_FOUND)
            break;
    }
    // Closed after a failed start as well. If the gateway kept the write end of the output pipe,
    // reading would not end when the program does.
    input.Reset();
    output.Reset();
    return started;
}

// One overlapped transfer on a pipe end.
struct Transfer {
    KernelHandle event;
    OVERLAPPED overlapped = {};
    bool pending = false;

    // A manual-reset event, initially unset: it stays set after completion until Restart clears
    // it.
    Transfer() : event(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        overlapped.hEvent = event.Get();
    }
    // Call only while nothing is pending, since the system uses the OVERLAPPED until the transfer
    // completes. The event handle is carried over the clearing.
    void Restart() {
        ResetEvent(event.Get());
        const HANDLE keep = overlapped.hEvent;
        overlapped = OVERLAPPED();
        overlapped.hEvent = keep;
    }
    // Cancels a transfer in flight and waits until the system lets go of its buffer.
    void Cancel(HANDLE handle) {
        if (!pending)
            return;
        CancelIoEx(handle, &overlapped);
        DWORD ignored = 0;
        // CancelIoEx only asks for the cancelling, and the transfer may even have completed
        // meanwhile; the TRUE makes this call wait for whichever end it comes to.
        GetOverlappedResult(handle, &overlapped, &ignored, TRUE);
        pending = false;
    }
};

}  // namespace

CgiRunResult RunCgiProgram(const std::string& program, const std::string& folder,
                           const std::vector<std::string>& args, const HeaderList& variables,
                           const std::string& body, int timeoutMilliseconds) {
    // The outcome starts as kNotStarted, so the early returns below report a failed start without
    // setting anything.
    CgiRunResult result;
    const std::wstring programPath = WideFromUtf8(program);
    // The program's own path goes first, as the C runtime's argv[0]; the request's words follow
    // it.
    std::vector<std::wstring> words = {programPath};
    for (const std::string& arg : args) words.push_back(WideFromText(arg));
    // The gateway's own environment without a request's variables, then this request's.
    std::vector<std::wstring> requestVariables;
    for (const auto& variable : variables)
        requestVariables.push_back(WideFromText(variable.first) + L'=' +
                                   WideFromText(variable.second));
    const std::wstring environment = EnvironmentBlock(IsRequestVariable, requestVariables);

    FileHandle inputOurs, inputTheirs, outputOurs, outputTheirs;
    if (!MakePipe(true, inputOurs, inputTheirs) || !MakePipe(false, outputOurs, outputTheirs))
        return result;
    KernelHandle processHandle;
    if (!Start(programPath, WideFromUtf8(folder), words, environment, inputTheirs, outputTheirs,
               processHandle)) {
        return result;
    }

    // One deadline covers both the transfers and the wait for the program to end, and it counts
    // from after the start.
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeoutMilliseconds);
    Transfer reading;
    Transfer writing;
    std::vector<char> buffer(65536);
    std::size_t written = 0;
    bool outputEnded = false;
    CgiRunResult::Outcome outcome = CgiRunResult::kEnded;
    // Closing the pipe gives the program end of input at once; otherwise it could wait for a body
    // that never comes.
    if (body.empty())
        inputOurs.Reset();

    while (!outputEnded) {
        if (!reading.pending) {
            reading.Restart();
            DWORD got = 0;
            if (ReadFile(outputOurs.Get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got,
                         &reading.overlapped)) {
                // Done at once; the event is set too, and is taken below.
                reading.pending = true;
            } else if (GetLastError() == ERROR_IO_PENDING) {
                reading.pending = true;
            } else {
                outputEnded = true;  // the program closed its output
                break;
            }
        }
        if (inputOurs.Valid() && !writing.pending) {
            writing.Restart();
            // Only the rest is offered: after 4096 of 10000 bytes are written, the next piece is
            // 5904.
            const DWORD piece = static_cast<DWORD>(body.size() - written);
            if (WriteFile(inputOurs.Get(), body.data() + written, piece, nullptr,
                          &writing.overlapped) ||
                GetLastError() == ERROR_IO_PENDING) {
                writing.pending = true;
            } else {
                // A program that ignores its input may still answer, so only the writing stops and
                // the reading goes on.
                inputOurs.Reset();  // the program does not read its input
            }
        }
        HANDLE events[2] = {reading.event.Get(), writing.event.Get()};
        // The write event stays set after a finished write, so it is left out of the wait unless a
        // write is pending.
        const DWORD count = writing.pending ? 2 : 1;
        const ULONGLONG now = GetTickCount64();
        // The comparison keeps the unsigned subtraction from wrapping: at 1500 with a deadline of
        // 1200 the wait is 0. A transfer that has already finished is still taken then.
        const DWORD wait = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
        const DWORD which = WaitForMultipleObjects(count, events, FALSE, wait);
        if (which == WAIT_OBJECT_0) {
            DWORD got = 0;
            reading.pending = false;
            if (!GetOverlappedResult(outputOurs.Get(), &reading.overlapped, &got, FALSE)) {
                outputEnded = true;
            } else {
                result.output.append(buffer.data(), got);
                // Checked after the append, so the text may pass the bound by up to one buffer
                // before the run is stopped. Exactly kOutputBound bytes are accepted.
                if (result.output.size() > kOutputBound) {
                    outcome = CgiRunResult::kTooMuchOutput;
                    break;
                }
            }
        } else if (which == WAIT_OBJECT_0 + 1) {
            DWORD done = 0;
            writing.pending = false;
            if (GetOverlappedResult(inputOurs.Get(), &writing.overlapped, &done, FALSE)) {
                written += done;
                // Closing after the last byte tells the program that its input is complete.
                if (written >= body.size())
                    inputOurs.Reset();
            } else {
                inputOurs.Reset();
            }
        } else {
            // Reached by a wait that ran out and also by one that failed; both end the run.
            outcome = CgiRunResult::kTimedOut;
            break;
        }
    }
    // A program can close its output and go on running, so the end of the output alone is not the
    // end of the run.
    if (outcome == CgiRunResult::kEnded) {
        // Its output is whole; it has until the deadline to end.
        const ULONGLONG now = GetTickCount64();
        const DWORD wait = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
        if (WaitForSingleObject(processHandle.Get(), wait) != WAIT_OBJECT_0)
            outcome = CgiRunResult::kTimedOut;
    }
    if (outcome != CgiRunResult::kEnded) {
        TerminateProcess(processHandle.Get(), 1);
        // TerminateProcess returns before the process is gone, so its end is awaited, for ten
        // seconds at most.
        WaitForSingleObject(processHandle.Get(), 10000);
    }
    reading.Cancel(outputOurs.Get());
    // The input handle is reset only while no write is pending, so an invalid one means there is
    // nothing to cancel.
    if (inputOurs.Valid())
        writing.Cancel(inputOurs.Get());
    result.outcome = outcome;
    // Partial output is dropped, so text comes back only with kEnded.
    if (outcome != CgiRunResult::kEnded)
        result.output.clear();
    return result;
}
