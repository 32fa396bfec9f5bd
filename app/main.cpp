/*
 * Starts the program under the name Pratlux with knorvis_main as its window.
 */
#include "knorvis_main.h"
#include "program.h"

int main(int argc, char *argv[])
{
    return platform::start<knorvis_main>(argc, argv, "Pratlux");
}
