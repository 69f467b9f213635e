// The host a page's runs stand on: emscripten's in-memory file system, in one browser tab.
#pragma once

// Sets the host up as a shell would have set a process up, once, before the first run: the
// file system starts with every permission bit in its mask (emscripten's umask is 0777), so a
// file given the usual mode of a new file (0666 less the mask) would get none and could not be
// read again. The mask becomes the usual 022.
void set_up_page_host();
