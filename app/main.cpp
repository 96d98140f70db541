/*
 * Builds the application before the form it shows, shares the about box by pointer and returns
 * exec()'s result.
 */
#include "Platform.h"
#include "Unit1.h"
#include "Unit2.h"

int main(int argc, char* argv[]) {
    quibbet::TApplication application(argc, argv);
    quibbet::TForm1 Form1(quibbet::TApplication::commandLine());
    quibbet::TAboutBox aboutBox(&Form1);
    quibbet::AboutBox = &aboutBox;
    Form1.show();
    return application.exec();
}
