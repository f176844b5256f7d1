# Installing the board for the shop floor.
