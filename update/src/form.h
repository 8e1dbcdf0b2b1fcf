// The download window: the setup program arrives inside its modal loop,
// with a progress bar, the bytes received, an estimate of the time left and
// a cancel button.
#pragma once

#include "http_client.h"

#include "kanforms/controls.h"

#include <functional>
#include <string>

namespace kanupdate {

// Set when the user cancels a download; DownloadSetup clears it when it
// reports the cancellation.
extern bool g_cancelled;

// The current time as the class library keeps it: days since 1899-12-30.
double now_days();

// "Pozostało: 1h 5m" or "Pozostało: 4m 7s" (UTF-8) for the time left when
// received of length bytes arrived in elapsed_days: the rest is assumed to
// come at the same rate; whole days are dropped.
std::string remaining_time_text(long long length, long long received, double elapsed_days);

class Tfrm_update : public kanforms::Form {
public:
    Tfrm_update();

    kanforms::ProgressBar& progre;
    kanforms::Label& l_fname;
    kanforms::Label& l_size;
    kanforms::Label& l_time;
    kanforms::Button& Button1;
    THttpCli& cli;
    kanforms::Timer& Timer1;
    // The window's message loop, as far as the transfer is concerned: each
    // tick lets the client take what has arrived.
    kanforms::Timer& cliPoll;

    double FStartTime = 0;
    // The clock of the estimate (tests replace it).
    std::function<double()> now = now_days;
    // Why the transfer failed; empty when it did not.
    std::string transfer_error;

    void cliDocBegin();
    void cliDocData();
    void cliDocEnd();
    void cliRequestError(const std::string& error);
    void Timer1Timer();
    void Button1Click();

private:
    void stop_timers();
};

// Downloads url into local_path in the window: 0 when the download ended,
// -1 when the user cancelled (the partial file is deleted). kanforms::Error
// when the file cannot be created or the transfer failed (its message says
// why, in Polish: a server's status with its reason, a document over
// max_bytes, a transfer that took longer than time_limit_s seconds in all);
// the partial file is then left to the caller.
int DownloadSetup(const std::string& url, const std::string& local_path, long long max_bytes = -1,
                  long time_limit_s = 0);

} // namespace kanupdate
