; Takeuchi function on lists: numbers are lists whose length is the value, and
; "less than" is a walk down two lists. (mas 18 12 6) as lists is the list of length 7;
; it runs 6 times and the last result is printed. (rest copies its list here: newLISP
; lists are not shared cons cells.)
; Expected result: (7 6 5 4 3 2 1)
(define (report result expected)
  (println (string result))
  (println (if (= result expected) "ok" "WRONG")))

(define (listn n)
  (if (= n 0)
      '()
      (cons n (listn (- n 1)))))

(define (shorterp x y)
  (and y (or (empty? x) (shorterp (rest x) (rest y)))))

(define (mas x y z)
  (if (not (shorterp y x))
      z
      (mas (mas (rest x) y z)
           (mas (rest y) z x)
           (mas (rest z) x y))))

(define (repeat-takl n)
  (let ((r nil) (l18 (listn 18)) (l12 (listn 12)) (l6 (listn 6)))
    (dotimes (i n) (setq r (mas l18 l12 l6)))
    r))

(report (repeat-takl 6) '(7 6 5 4 3 2 1))
(exit)
