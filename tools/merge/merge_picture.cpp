/*
 * Draws a board, marks on it what changed since an earlier one, and writes the result as a PNG
 * file.
 */
#include "tools/merge/merge_picture.h"

#include "tools/cli/cli.h"
#include "tools/cli/whole_file.h"
#include "tools/render/board_diff.h"
#include "tools/render/board_picture.h"
#include "tools/render/png_file.h"

int writeChangePicture(const char* program, const char* path, MapSlots before, MapSlots after) {
    char why[512];
    if (!openBoardSurface(why, sizeof why)) {
        cli::print(stderr, "%s: cannot draw: %s\n", program, why);
        return cli::kExitTrouble;
    }
    prepareBoard();
    static BoardDiff diff;
    static BoardPicture picture;
    compareBoards(before.cells, before.n, after.cells, after.n, diff);
    drawBoard(after.cells, after.n, picture);
    // The marks go on after the board, because they are plotted over the pixels drawBoard fills.
    markChanges(diff, picture);
    // The pixels are in `picture` by now, so encoding needs no surface and the returns below have
    // none to close.
    closeBoardSurface();
    const uint8_t* png = nullptr;
    size_t size = 0;
    if (!encodePng(picture.rgb, kPictureSide, 1, png, size)) {
        cli::print(stderr, "%s: cannot encode the picture for `%s`\n", program, path);
        return cli::kExitTrouble;
    }
    if (!writeWholeFile(path, png, size, why, sizeof why)) {
        cli::tellTrouble(program, path, cli::Trouble::CannotWrite, why);
        return cli::kExitTrouble;
    }
    return cli::kExitOk;
}
