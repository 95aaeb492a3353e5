; SPDX-License-Identifier: GPL-2.0-or-later
; Tolvane Scroll: a small NES program whose picture changes in every frame, to
; measure the door's pictures on a moving scene rather than a still one.
;
; NROM-128 (mapper 0): 16 KiB of program at $C000, 8 KiB of tiles, vertical
; mirroring, so name tables 0 ($2000) and 1 ($2400) sit side by side as one
; 512x240 world.
;
; Picture: a side-scrolling landscape like a platformer's (sky, clouds, floating
; bricks and blocks, hills, bushes, pipes, ground) in ten colours, built from
; 16x16 pieces of our own. The view moves one pixel to the right in every vertical
; blank through the scroll register, across both name tables, so each frame is
; the one before moved one pixel to the left, and the view comes back to where it
; started after 512 frames.
;
; Sound: none; the sound unit is switched off at power-on.

PPUCTRL   = $2000
PPUMASK   = $2001
PPUSTATUS = $2002
PPUSCROLL = $2005
PPUADDR   = $2006
PPUDATA   = $2007
APUSTATUS = $4015
APUFRAME  = $4017

; The world, one character per 16x16 piece: 32 pieces across (name table 0 holds
; the left 16, name table 1 the right 16) and 15 down. PIECES lists the pieces
; in the order of their tiles below; a piece's number is its place in it.
.define PIECES ".cCdhlrfbBe#?GpqPQ"
.define ROW0  "................................"
.define ROW1  "...cCd.............cCCd........."
.define ROW2  "..........cCCCd...........cd...."
.define ROW3  "................................"
.define ROW4  "......................?........."
.define ROW5  "................................"
.define ROW6  "................................"
.define ROW7  "................................"
.define ROW8  "........#?#?#.........#####....."
.define ROW9  "................................"
.define ROW10 "..h...................h........."
.define ROW11 ".lfr.......pq........lfr....pq.."
.define ROW12 "lfffrbBBe..PQ...bBe.lfffr...PQ.."
.define ROW13 "GGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGG"
.define ROW14 "GGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGG"

; piece: the number of the piece drawn as character ch.
.macro find_piece ch
    piece .set -1
    .repeat .strlen(PIECES), k
        .if .strat(PIECES, k) = (ch)
            piece .set k
        .endif
    .endrepeat
    .assert piece >= 0, error, "a piece the world uses has no tiles"
.endmacro

; Pieces up to the cloud's right use palette 0 (clouds), then palette 1 (hills
; and bushes) up to the bush's right, palette 2 (bricks, blocks, ground) up to the
; ground, and palette 3 (pipes) for the rest.
.macro find_palette ch
    find_piece {ch}
    .if piece <= 3
        area .set 0
    .elseif piece <= 10
        area .set 1
    .elseif piece <= 13
        area .set 2
    .else
        area .set 3
    .endif
.endmacro

; Two rows of name table `table`'s tiles for one row of pieces: a piece's four
; tiles are 4 * piece + 0 (top left), 1 (top right), 2, 3 (bottom).
.macro tile_rows table, row
    .assert .strlen(row) = 32, error, "a world row is 32 pieces"
    .repeat 2, half
        .repeat 32, cx
            find_piece {.strat(row, (table) * 16 + cx / 2)}
            .byte piece * 4 + half * 2 + (cx .mod 2)
        .endrepeat
    .endrepeat
.endmacro

; One row of a name table's attributes for two rows of pieces: each byte holds
; the palettes of four pieces, top left in bits 0-1, top right 2-3, bottom left
; 4-5, bottom right 6-7.
.macro attribute_row table, upper, lower
    .repeat 8, ax
        column .set (table) * 16 + ax * 2
        find_palette {.strat(upper, column)}
        quad .set area
        find_palette {.strat(upper, column + 1)}
        quad .set quad | (area << 2)
        find_palette {.strat(lower, column)}
        quad .set quad | (area << 4)
        find_palette {.strat(lower, column + 1)}
        .byte quad | (area << 6)
    .endrepeat
.endmacro

.macro name_table table
    tile_rows table, ROW0
    tile_rows table, ROW1
    tile_rows table, ROW2
    tile_rows table, ROW3
    tile_rows table, ROW4
    tile_rows table, ROW5
    tile_rows table, ROW6
    tile_rows table, ROW7
    tile_rows table, ROW8
    tile_rows table, ROW9
    tile_rows table, ROW10
    tile_rows table, ROW11
    tile_rows table, ROW12
    tile_rows table, ROW13
    tile_rows table, ROW14
    attribute_row table, ROW0, ROW1
    attribute_row table, ROW2, ROW3
    attribute_row table, ROW4, ROW5
    attribute_row table, ROW6, ROW7
    attribute_row table, ROW8, ROW9
    attribute_row table, ROW10, ROW11
    attribute_row table, ROW12, ROW13
    attribute_row table, ROW14, ROW14   ; the lower half lies below the screen
.endmacro

; One bit plane of a row of a tile: bit `plane` of each of its eight colour digits.
.macro plane_byte row, plane
    .byte ((.strat(row, 0) - '0') >> (plane) & 1) << 7 | ((.strat(row, 1) - '0') >> (plane) & 1) << 6 | ((.strat(row, 2) - '0') >> (plane) & 1) << 5 | ((.strat(row, 3) - '0') >> (plane) & 1) << 4 | ((.strat(row, 4) - '0') >> (plane) & 1) << 3 | ((.strat(row, 5) - '0') >> (plane) & 1) << 2 | ((.strat(row, 6) - '0') >> (plane) & 1) << 1 | ((.strat(row, 7) - '0') >> (plane) & 1)
.endmacro

; An 8x8 tile drawn as eight rows of colour digits 0-3.
.macro tile r0, r1, r2, r3, r4, r5, r6, r7
    .repeat 2, plane
        plane_byte r0, plane
        plane_byte r1, plane
        plane_byte r2, plane
        plane_byte r3, plane
        plane_byte r4, plane
        plane_byte r5, plane
        plane_byte r6, plane
        plane_byte r7, plane
    .endrepeat
.endmacro

.segment "HEADER"
    .byte "NES", $1A
    .byte 1                     ; 16 KiB of program
    .byte 1                     ; 8 KiB of tiles
    .byte $01                   ; mapper 0, vertical mirroring
    .byte $00
    .res 8, $00

.segment "ZEROPAGE"
scroll_x: .res 2                ; 0..511, the world's column at the view's left edge
source:   .res 2

; The layout shared with the test ROM has battery RAM; this program keeps nothing there.
.segment "SRAM"

.segment "CODE"

reset:
    sei
    cld
    ldx #$40
    stx APUFRAME                ; no frame interrupt from the sound unit
    ldx #$FF
    txs
    inx
    stx PPUCTRL
    stx PPUMASK
    stx $4010
    stx APUSTATUS               ; every sound channel off
    bit PPUSTATUS
@wait_first:                    ; the picture unit needs two frames to wake up
    bit PPUSTATUS
    bpl @wait_first
    txa
@clear:
    sta $0000, x
    sta $0100, x
    sta $0200, x
    sta $0300, x
    sta $0400, x
    sta $0500, x
    sta $0600, x
    sta $0700, x
    inx
    bne @clear
@wait_second:
    bit PPUSTATUS
    bpl @wait_second

    lda #$20                    ; both name tables with their attributes: 2048 bytes
    sta PPUADDR
    lda #$00
    sta PPUADDR
    lda #<world
    sta source
    lda #>world
    sta source + 1
    ldx #8
    ldy #0
@copy:
    lda (source), y
    sta PPUDATA
    iny
    bne @copy
    inc source + 1
    dex
    bne @copy

    lda #$3F
    sta PPUADDR
    lda #$00
    sta PPUADDR
    ldx #0
@palette:
    lda palette, x
    sta PPUDATA
    inx
    cpx #16
    bne @palette

@wait_third:                    ; start showing at the top of a frame
    bit PPUSTATUS
    bpl @wait_third
    jsr set_scroll
    lda #%00001010              ; background on, its leftmost 8 pixels too
    sta PPUMASK
@idle:
    jmp @idle

nmi:
    pha
    inc scroll_x
    bne @moved
    lda scroll_x + 1
    eor #1
    sta scroll_x + 1
@moved:
    jsr set_scroll
    pla
irq:
    rti

; The view's left edge at scroll_x: its low 8 bits in the scroll register, bit 8
; as the name table the view starts in, with the interrupt at every vertical blank.
set_scroll:
    lda scroll_x
    sta PPUSCROLL
    lda #0
    sta PPUSCROLL
    lda scroll_x + 1
    ora #%10000000
    sta PPUCTRL
    rts

.segment "RODATA"

; Sky blue behind everything; clouds white, pale cyan and black; hills and bushes
; light and dark green; bricks, blocks and ground orange and brown; pipes pale
; and deep green.
palette:
    .byte $21, $30, $3C, $0F
    .byte $21, $2A, $1A, $0F
    .byte $21, $27, $17, $0F
    .byte $21, $3A, $19, $0F

world:
    name_table 0
    name_table 1

.segment "VECTORS"
    .addr nmi, reset, irq

.segment "CHARS"
    ; '.' sky: top left, top right, bottom left, bottom right
    tile "00000000", "00000000", "00000000", "00000000", "00000000", "00000000", "00000000", "00000000"
    tile "00000000", "00000000", "00000000", "00000000", "00000000", "00000000", "00000000", "00000000"
    tile "00000000", "00000000", "00000000", "00000000", "00000000", "00000000", "00000000", "00000000"
    tile "00000000", "00000000", "00000000", "00000000", "00000000", "00000000", "00000000", "00000000"
    ; 'c' cloud, left: top left, top right, bottom left, bottom right
    tile "00000000", "00000000", "00000000", "00000000", "00000000", "00000000", "00000000", "00000003"
    tile "00000333", "00033311", "00331111", "03311111", "33111111", "31111111", "31111111", "31111111"
    tile "00000003", "00000003", "00000000", "00000000", "00000000", "00000000", "00003333", "00000000"
    tile "31111111", "31111111", "31111111", "31211111", "33112112", "03321121", "33333333", "00000000"
    ; 'C' cloud: top left, top right, bottom left, bottom right
    tile "00000333", "00033111", "33311111", "11111111", "11111111", "11111111", "11111111", "11111111"
    tile "33300000", "11133000", "11111333", "11111111", "11111111", "11111111", "11111111", "11111111"
    tile "11111111", "11111111", "11111111", "21121211", "12121121", "12112121", "33333333", "00000000"
    tile "11111111", "11111111", "11111111", "21211212", "21121211", "12121121", "33333333", "00000000"
    ; 'd' cloud, right: top left, top right, bottom left, bottom right
    tile "33300000", "11333000", "11113300", "11111330", "11111133", "11111113", "11111113", "11111113"
    tile "00000000", "00000000", "00000000", "00000000", "00000000", "00000000", "00000000", "30000000"
    tile "11111113", "11111113", "11111113", "11111213", "21121133", "12112330", "33333333", "00000000"
    tile "30000000", "30000000", "00000000", "00000000", "00000000", "00000000", "33330000", "00000000"
    ; 'h' hill top: top left, top right, bottom left, bottom right
    tile "00000000", "00000333", "00033331", "00331112", "03311111", "03111111", "33121111", "33111111"
    tile "00000000", "33300000", "13333000", "11113300", "11111330", "21111130", "11111133", "12111133"
    tile "31112111", "11111111", "11111211", "21111111", "11111121", "12111111", "11111112", "11211111"
    tile "11111113", "11211111", "11111111", "11121111", "11111111", "11112111", "11111111", "11111211"
    ; 'l' hill, left slope: top left, top right, bottom left, bottom right
    tile "00000000", "00000000", "00000000", "00000000", "00000000", "00000000", "00000000", "00000000"
    tile "00000003", "00000033", "00000331", "00003311", "00033211", "00331111", "03311121", "33111111"
    tile "00000003", "00000033", "00000331", "00003311", "00033121", "00331111", "03311112", "33211111"
    tile "31111112", "11211111", "11111111", "11121111", "11111111", "11112111", "11111111", "11111211"
    ; 'r' hill, right slope: top left, top right, bottom left, bottom right
    tile "30000000", "33000000", "13300000", "11330000", "11233000", "11113300", "12111330", "11111133"
    tile "00000000", "00000000", "00000000", "00000000", "00000000", "00000000", "00000000", "00000000"
    tile "21111113", "11111211", "11111111", "11112111", "11111111", "11121111", "11111111", "11211111"
    tile "30000000", "33000000", "13300000", "11330000", "12133000", "11113300", "21111330", "11111233"
    ; 'f' hill: top left, top right, bottom left, bottom right
    tile "21111111", "11111121", "12111111", "11111112", "11222111", "11122111", "11121111", "11111111"
    tile "11121111", "11111111", "11112111", "11111111", "11122211", "21122111", "11111121", "12111111"
    tile "11112111", "11111111", "11111211", "21111111", "11122121", "12122111", "11111112", "11211111"
    tile "11111112", "11211111", "11111111", "11121111", "11122111", "11122111", "11111111", "11111211"
    ; 'b' bush, left: top left, top right, bottom left, bottom right
    tile "00000000", "00000000", "00000000", "00000000", "00000000", "00000000", "00000000", "00000000"
    tile "00000000", "00000000", "00000000", "00000000", "00000333", "00333331", "03311111", "33111121"
    tile "00000003", "00000033", "00000331", "00000321", "00000311", "00003311", "00003312", "00003211"
    tile "31112111", "11211111", "21111112", "11111211", "11121111", "12111111", "11111121", "11112111"
    ; 'B' bush: top left, top right, bottom left, bottom right
    tile "00000000", "00000000", "00000033", "00000333", "00033321", "00333111", "33311111", "33111112"
    tile "00000000", "00000000", "33000000", "33300000", "11333000", "11133300", "12111333", "11111133"
    tile "11111211", "11121111", "12111111", "11111121", "11112111", "11211111", "21111112", "11111211"
    tile "11112111", "11211111", "21111112", "11111211", "11121111", "12111111", "11111121", "11112111"
    ; 'e' bush, right: top left, top right, bottom left, bottom right
    tile "00000000", "00000000", "00000000", "00000000", "33300000", "13333300", "11111330", "12111133"
    tile "00000000", "00000000", "00000000", "00000000", "00000000", "00000000", "00000000", "00000000"
    tile "11121113", "11111211", "21111112", "11211111", "11112111", "11111121", "12111111", "11121111"
    tile "30000000", "33000000", "13300000", "12300000", "11300000", "11330000", "21330000", "11230000"
    ; '#' bricks: top left, top right, bottom left, bottom right
    tile "11111113", "12222223", "12222223", "12222223", "12222223", "12222223", "12222223", "33333333"
    tile "11111113", "12222223", "12222223", "12222223", "12222223", "12222223", "12222223", "33333333"
    tile "11131111", "22231222", "22231222", "22231222", "22231222", "22231222", "22231222", "33333333"
    tile "11131111", "22231222", "22231222", "22231222", "22231222", "22231222", "22231222", "33333333"
    ; '?' question block: top left, top right, bottom left, bottom right
    tile "33333333", "33111111", "31111111", "31111122", "31111223", "31111223", "31111133", "31111111"
    tile "33333333", "11111133", "11111113", "22111113", "32211113", "12231113", "12231113", "22331113"
    tile "31111112", "31111112", "31111111", "31111112", "31111112", "31111111", "33111111", "33333333"
    tile "23311113", "23111113", "33111113", "21111113", "23111113", "33111113", "11111133", "33333333"
    ; 'G' ground: top left, top right, bottom left, bottom right
    tile "11111111", "12222222", "12222221", "12222212", "12222122", "12221222", "12212222", "12222222"
    tile "11111111", "12222223", "22222223", "22332223", "22223223", "22222223", "22221223", "22212223"
    tile "12222222", "12222222", "12223222", "12222331", "12222212", "12222122", "12221222", "13333333"
    tile "22122223", "21222223", "12222223", "22222223", "22222223", "22222223", "22222223", "33333333"
    ; 'p' pipe top, left: top left, top right, bottom left, bottom right
    tile "00000000", "00000000", "33333333", "32211212", "32211212", "32211212", "32211212", "32211212"
    tile "00000000", "00000000", "33333333", "22222222", "22222222", "22222222", "22222222", "22222222"
    tile "32211212", "32211212", "32211212", "32211212", "32211212", "32211212", "32211212", "33333333"
    tile "22222222", "22222222", "22222222", "22222222", "22222222", "22222222", "22222222", "33333333"
    ; 'q' pipe top, right: top left, top right, bottom left, bottom right
    tile "00000000", "00000000", "33333333", "21222222", "21222222", "21222222", "21222222", "21222222"
    tile "00000000", "00000000", "33333333", "21211223", "21211223", "21211223", "21211223", "21211223"
    tile "21222222", "21222222", "21222222", "21222222", "21222222", "21222222", "21222222", "33333333"
    tile "21211223", "21211223", "21211223", "21211223", "21211223", "21211223", "21211223", "33333333"
    ; 'P' pipe, left: top left, top right, bottom left, bottom right
    tile "00322112", "00322112", "00322112", "00322112", "00322112", "00322112", "00322112", "00322112"
    tile "12222222", "12222222", "12222222", "12222222", "12222222", "12222222", "12222222", "12222222"
    tile "00322112", "00322112", "00322112", "00322112", "00322112", "00322112", "00322112", "00322112"
    tile "12222222", "12222222", "12222222", "12222222", "12222222", "12222222", "12222222", "12222222"
    ; 'Q' pipe, right: top left, top right, bottom left, bottom right
    tile "22222222", "22222222", "22222222", "22222222", "22222222", "22222222", "22222222", "22222222"
    tile "21122300", "21122300", "21122300", "21122300", "21122300", "21122300", "21122300", "21122300"
    tile "22222222", "22222222", "22222222", "22222222", "22222222", "22222222", "22222222", "22222222"
    tile "21122300", "21122300", "21122300", "21122300", "21122300", "21122300", "21122300", "21122300"
