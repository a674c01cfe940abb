// Process-wide state of the OpenSSL binding: library start-up, the conversion of
// OpenSSL's per-thread error queue into errors, FIPS mode, the linked library's
// version, the extra-data slots through which callbacks find their owners, and the
// binding's sentinel errors and logger.
//
// Thread-safety: every function may be called from any thread; start-up runs once,
// on the first call that needs it. OpenSSL keeps its error queue per thread, so each
// failing native call and the draining of the queue stay on one thread (every task of
// this system is an operating-system thread).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "internal/status/status.h"
#include "log/log.h"

namespace dravo::openssl {

// Runs the binding's start-up once: the process-wide values, then the library's
// initialisation with its default configuration file. Every constructor of the
// binding calls it, so callers need not.
void Init();

// Drains the calling thread's error queue into "SSL errors: <entries>", one entry per
// line in queue order, each "<code hex>:<library>:<function>:<reason>" (OpenSSL 3 has
// no function names, so that part is empty); "0:Error unavailable" for an empty queue.
Status ErrorFromErrorQueue();

// ErrorFromErrorQueue for a call that read the file at `path`, followed by
// " (file '<path>': <what is wrong with it>)": the library's own entries for a missing
// or unreadable file name neither the file nor the cause.
Status ErrorFromErrorQueueForFile(const std::string& path);

// Switches FIPS mode: loads the FIPS provider and makes FIPS the default property.
// Fails with the error-queue error when the library has no FIPS provider.
Status FIPSModeSet(bool on);
// Returns true iff FIPS is the default property of the library.
bool FIPSMode();

// The linked library's version line and number.
const std::string& Version();
uint32_t VersionNumber();

// The extra-data indices of native contexts and SSL objects.
int SslCtxIndex();
int SslIndex();

// The binding's logger for failures inside callbacks.
const std::shared_ptr<log::Logger>& Logger();
// Writes `line` at critical severity to the binding's logger and ends the process with
// status 1; for failures inside callbacks, which must never reach OpenSSL.
[[noreturn]] void DieInCallback(std::string_view line);

// The sentinels of the connection layer and host-name checks, compared by identity.
const Status& ErrZeroReturn();     // "zero return"
const Status& ErrWantRead();       // "want read"
const Status& ErrWantWrite();      // "want write"
const Status& ErrTryAgain();       // "try again"
const Status& ErrUnexpectedEOF();  // "unexpected EOF"
const Status& ValidationError();   // "Host validation error"

}  // namespace dravo::openssl
