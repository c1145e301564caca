#pragma once

// Registers the built-in images under :/images. Safe to call more than once, from any thread.
void initCaldraneResources();
