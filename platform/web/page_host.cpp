// Setting up the page's host.
#include "platform/web/page_host.h"

#include <sys/stat.h>

void set_up_page_host() { ::umask(022); }
