// The build without OpenGL (the checker's, for Linux users and CI): the
// merge is the same, and a picture is tilvane-render's to draw.
#include "tools/merge/merge_picture.h"

#include "tools/cli/cli.h"

int writeChangePicture(const char* program, const char*, MapSlots, MapSlots) {
    cli::print(stderr,
               "%s: this build draws no pictures; tilvane-render --diff OURS MERGED -o FILE "
               "draws the same\n",
               program);
    return cli::kExitTrouble;
}
