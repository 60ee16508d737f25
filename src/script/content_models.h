// The start-up check of the dancers' models: the model library's cheap look
// at a file's header and extensions, handed to the content load by the
// engine (models sit above the scripts).
#pragma once

#include <cstddef>

// 1 when the model's header and extensions are ones the game reads, else 0
// with the reason in why.
using velk_model_head_fn = int (*)(const char *path, char *why, std::size_t size);
// Until one is handed in, models are first read when a round loads them.
void velk_content_set_model_head_check(velk_model_head_fn fn);
