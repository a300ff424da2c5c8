/*
 * Declares an empty struct Chart, which ui/graph/Chart.cpp includes before ui/app/About.h.
 */
#pragma once
struct Chart {};
