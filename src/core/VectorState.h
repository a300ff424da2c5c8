#pragma once
// The upper halves of the processor's 256-bit vector registers, cleared.
//
// Some library code (the time-zone database's first load is one) uses those registers and
// leaves their upper halves in use. On processors with AVX, every plain SSE instruction run
// after that waits on the stale upper halves, and code built for the baseline x86-64, as
// SQLite and this program are, runs up to a third slower for the rest of the thread. Clearing
// them (VZEROUPPER) before long work puts the thread back at full speed. It costs a cycle, and
// nothing is lost: the calling convention keeps no value in those halves across a call.
// Elsewhere than on x86, and on processors without AVX, it does nothing.

namespace core {

void clearUpperVectorState();

} // namespace core
