#pragma once
// Counters of the replaced global operator new (alloc_counter.cpp): linked
// into a program, every allocation through new, new[] and their aligned and
// nothrow forms is counted from the start.

// Allocations made so far.
long allocation_count();

// Bytes asked for so far.
long allocated_bytes();
