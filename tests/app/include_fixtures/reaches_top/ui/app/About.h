/*
 * Declares an empty struct About, included by app/main.cpp and ui/graph/Chart.cpp.
 */
#pragma once
struct About {};
