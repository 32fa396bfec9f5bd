#include "knorvis_main.h"
#include "start.h"

int main(int argc, char *argv[])
{
    return forms::start<knorvis_main>(argc, argv, "Pratlux");
}
