// The glTF reader's look at a file's head alone: its header, extensions and
// buffers, for the start-up check of the dancers' models.
#pragma once

#include <cstddef>

// `data` holds the .glb's header and its JSON chunk (the rest may be left
// out): 1 when nothing there refuses the file, else 0 with the reader's own
// reason in message.
int velk_gltf_check_head(const void *data, std::size_t length, char *message, std::size_t message_size);
