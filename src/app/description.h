#pragma once
// What the program is, in one line: the About box's authorship line and the
// description that Windows shows in the file's properties (the version
// resource includes this file too). Windows-1251 bytes, so that the About
// box shows them as they are; the resource compiler reads them in that code
// page and stores them as UTF-16.
// "Сервисная программа контроллера двигателя"
#define ZELTAN_DESCRIPTION                                                          \
    "\xD1\xE5\xF0\xE2\xE8\xF1\xED\xE0\xFF \xEF\xF0\xEE\xE3\xF0\xE0\xEC\xEC\xE0 " \
    "\xEA\xEE\xED\xF2\xF0\xEE\xEB\xEB\xE5\xF0\xE0 \xE4\xE2\xE8\xE3\xE0\xF2\xE5\xEB\xFF"
