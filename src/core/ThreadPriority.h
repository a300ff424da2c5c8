#pragma once
// Threads that work beside an event loop (the window's drawing, the service's polls and HTTP)
// run below it, so that on a busy computer the loop comes first. Linux keeps a nice value for
// each thread, and a thread started from one inherits it.
#include <functional>
#include <thread>

namespace core {

// How far below, as nice values: the service's archive reads (answers still wanted soon); the
// window's archive feed and the threads it starts (reading a table, hashing), which may keep a
// core busy for seconds and are wanted only eventually.
enum ThreadLevel { BesideTheLoop = 5, Background = 19 };

// Lowers the calling thread to this nice value (never raises it).
void lowerThisThread(int level);

// Runs the work on a thread of its own, or here and now when no thread can be had (the
// returned thread is then not joinable).
std::jthread beside(const std::function<void()>& work);

} // namespace core
